# The stress test's beat detector over the real record.
target_link_libraries(${n} PRIVATE stress_nowin beatscore_lib)
target_compile_definitions(${n} PRIVATE RECSIM_ECG_FILE="${RECSIM_ECG_FILE}")
