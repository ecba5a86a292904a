# The binary configuration file: its format in one process, the collective
# reading and writing, and the converter to and from the text format.
gauge_sim_serial_test(NAME mpi_configfile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/configfile_test.cpp)
