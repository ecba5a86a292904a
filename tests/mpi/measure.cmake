# The measurements of the parallel program on the distributed field: the
# loops and correlators, the multilevel correlator, the blocking and the
# demons, each compared across decompositions and with the exact programs.
gauge_sim_mpi_test(NAME mpi_measure_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/measure_test.cpp ${CMAKE_CURRENT_LIST_DIR}/blocking_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/demons_test.cpp
  NP 1 2 3 4 8)
target_include_directories(mpi_measure_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../lattice)
target_link_libraries(mpi_measure_test PRIVATE gauge-sim-kp-core)
