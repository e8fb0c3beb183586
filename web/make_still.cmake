# The page's still and its one figure, from the native intro built in the sub-build:
# the picture the intro shows at `still_seconds` (the first page of the dedication
# settled) as intro-still.png, and the intro's length, from its run to the end, in
# intro-facts.js. Run by the build as: cmake -Dintro=... -Ddir=... -Dsite=... -Dwork=... -P
set(still_seconds 9.6)
set(card ULTRASND=240,3,3,5,5)

file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/frames)
# Stopped by its time limit, the host exits 124.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${card} ${intro} --headless --dir ${dir}
                        --dump-frames ${work}/frames --max-seconds ${still_seconds}
                OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE stopped)
if(NOT stopped EQUAL 124)
  message(FATAL_ERROR "the intro's run for the still ended with ${stopped}, not at its time limit: ${said}")
endif()
file(GLOB frames ${work}/frames/*.png)
list(SORT frames)
list(POP_BACK frames still)
file(COPY_FILE ${still} ${site}/intro-still.png ONLY_IF_DIFFERENT)

execute_process(COMMAND ${CMAKE_COMMAND} -E env ${card} ${intro} --headless --dir ${dir} --trace ${work}/trace.txt
                OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE ended)
file(STRINGS ${work}/trace.txt exit_line REGEX "^[0-9]+ exit ")
if(NOT ended EQUAL 0 OR NOT exit_line MATCHES "^([0-9]+) exit 0$")
  message(FATAL_ERROR "the intro's whole run ended with ${ended} (${exit_line}): ${said}")
endif()
math(EXPR seconds "(${CMAKE_MATCH_1} + 500000) / 1000000")
file(WRITE ${work}/intro-facts.js
     "// Written by the build from the native intro's whole run.\nconst introFacts = { seconds: ${seconds} };\n")
file(COPY_FILE ${work}/intro-facts.js ${site}/intro-facts.js ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE ${work})
