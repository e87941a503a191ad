# Fails when the committed option reference differs from the one the build
# wrote from the option table.
if(NOT EXISTS "${GENERATED}")
  message(FATAL_ERROR "${GENERATED} was not written: build the target options_doc")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${COMMITTED}" "${GENERATED}" RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "docs/options.md does not match the option table; run\n"
                      "  cmake --build <build dir> --target update_options_doc\n"
                      "and commit docs/options.md")
endif()
