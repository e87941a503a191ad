"""The Python examples of the README's Python section and of docs/python.md,
each run as it stands in an interpreter of its own (in a fresh temporary
directory), with what it prints compared with its "# prints: ..." lines:
the lines it prints, in order, and nothing else. An example may check more
with asserts of its own."""
import os
import re

import pytest

from conftest import run_child

SOURCE_DIR = os.environ.get('QUARVO_SOURCE_DIR',
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

PRINTS = re.compile(r'^\s*# prints: (.*)$')


def python_section_of_the_readme():
    with open(os.path.join(SOURCE_DIR, 'README.md')) as f:
        text = f.read()
    start = text.index('\n## The Python package quarvo\n')
    end = text.find('\n## ', start + 1)
    return text[start:end if end >= 0 else len(text)]


def docs_page():
    with open(os.path.join(SOURCE_DIR, 'docs', 'python.md')) as f:
        return f.read()


DOCUMENTS = {'README': python_section_of_the_readme, 'python.md': docs_page}


def examples(text):
    """The ```python blocks of a text, each with the line it starts on."""
    found, block, first = [], None, 0
    for number, line in enumerate(text.split('\n'), 1):
        if block is None:
            if line.strip() == '```python':
                block, first = [], number + 1
        elif line.strip() == '```':
            found.append((first, '\n'.join(block) + '\n'))
            block = None
        else:
            block.append(line)
    assert block is None, 'a ```python block that does not end'
    return found


def expected_output(code):
    return [m.group(1) for m in map(PRINTS.match, code.split('\n')) if m]


def all_examples():
    return [pytest.param(name, code, id='%s-line-%d' % (name, line))
            for name, read in DOCUMENTS.items() for line, code in examples(read())]


@pytest.mark.parametrize('name', DOCUMENTS)
def test_each_document_has_python_examples(name):
    # An extraction that finds nothing would leave the examples untried.
    assert examples(DOCUMENTS[name]())


@pytest.mark.parametrize('name,code', all_examples())
def test_the_example_runs_and_prints_what_it_says(tmp_path, name, code):
    result = run_child(code, cwd=tmp_path)
    assert result.returncode == 0, result.stderr[-4000:]
    assert result.stdout.split('\n')[:-1] == expected_output(code), result.stdout + result.stderr[-2000:]
