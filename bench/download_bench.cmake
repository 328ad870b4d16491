target_link_libraries(download_bench PRIVATE recorder_nowin Kelvo)
target_compile_definitions(download_bench PRIVATE RECSIM_PATH="$<TARGET_FILE:recsim>")
add_dependencies(download_bench recsim)
