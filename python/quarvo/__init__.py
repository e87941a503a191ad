"""quarvo: optimization models in Python, solved by the Quarvo optimizer.

The package re-exports its compiled module ``quarvolib``: the modelling
types, the module functions, the constants and the exceptions
``ModelError``, ``InterfaceError`` and ``SolverError``.
``quarvo.controls`` holds the control values that every problem created
afterwards starts with.
"""
from quarvo.quarvolib import *  # noqa: F401,F403
from quarvo import quarvolib as _quarvolib
from quarvo.enums import SolStatus, SolveStatus  # noqa: F401


def __getattr__(name):
    # The module's control object is made on first use: its defaults come
    # from the optimizer library, which the import itself leaves alone.
    if name == 'controls':
        return _quarvolib._getcontrols()
    raise AttributeError(f"module 'quarvo' has no attribute '{name}'")
