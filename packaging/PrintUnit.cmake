# cmake -DPROGRAM=<built TarvexServer> -DINSTALLED=<its path once installed> -DOUTPUT=<file>
#       -P PrintUnit.cmake
# Writes the unit file that TarvexServer --install would write for the installed program.
execute_process(COMMAND ${PROGRAM} --print-unit ${INSTALLED}
                OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT}.new)
    message(FATAL_ERROR "${PROGRAM} --print-unit failed: ${result}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
