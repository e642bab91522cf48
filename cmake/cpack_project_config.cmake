# Read by cpack as it runs (CPACK_PROJECT_CONFIG_FILE). The package's file times come from the
# last commit, so that packing the same source twice gives the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_TLAC_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    set(epoch ${CPACK_TLAC_FALLBACK_EPOCH}) # outside git, e.g. a source tarball
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
