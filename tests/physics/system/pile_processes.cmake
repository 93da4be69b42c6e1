# Runs the pile tool twice for each thread count (no job system, the
# single-threaded one, pools for 2 to 8 threads), every run a process of its
# own, and fails unless all of them print the same hash lines: what a step
# computes may depend neither on the threads nor on anything a process
# picks as it starts (addresses, timing).
#   cmake -DTOOL=<physics_pile_tool> -P pile_processes.cmake
if(NOT TOOL)
  message(FATAL_ERROR "pile processes: TOOL is not set")
endif()
set(reference "")
foreach(threads 0 1 2 3 4 5 6 7 8)
  foreach(run 1 2)
    execute_process(COMMAND ${TOOL} --threads ${threads} --steps 150 --hash-at 50,100,150
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "pile processes: ${threads} threads, run ${run}: exit status ${rc}\n${out}")
    endif()
    string(REGEX MATCHALL "hash [0-9]+ [0-9a-f]+" hashes "${out}")
    list(LENGTH hashes count)
    if(NOT count EQUAL 3)
      message(FATAL_ERROR "pile processes: ${threads} threads, run ${run}: ${count} hash lines\n${out}")
    endif()
    if(reference STREQUAL "")
      set(reference "${hashes}")
    elseif(NOT hashes STREQUAL reference)
      message(FATAL_ERROR "pile processes: ${threads} threads, run ${run}: ${hashes}, the first run: ${reference}")
    endif()
  endforeach()
endforeach()
message(STATUS "pile processes: 18 runs, ${reference}")
