# The box of links of the measurements that leave the chain alone: its halo
# and neighbours, and the rectangular loops and the gradient flow with the
# exact programs' bits on every decomposition.
gauge_sim_mpi_test(NAME mpi_linkbox_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/linkbox_test.cpp NP 1 2 3 4 8)
target_include_directories(mpi_linkbox_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../lattice)
target_link_libraries(mpi_linkbox_test PRIVATE gauge-sim-kp-core)
