# The binary configuration file: its format in one process, the collective
# reading and writing, and the converter to and from the text format.
gauge_sim_serial_test(NAME mpi_configfile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/configfile_test.cpp)
gauge_sim_serial_test(NAME mpi_convert_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/convert_test.cpp)
target_compile_definitions(mpi_convert_test PRIVATE GAUGE_SIM_CONVERT="$<TARGET_FILE:gauge-sim-convert>")
add_dependencies(mpi_convert_test gauge-sim-convert)
gauge_sim_mpi_test(NAME mpi_configio_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/configio_test.cpp NP 1 2 3 4 8)
