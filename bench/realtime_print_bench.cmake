# The real-time window's 16-s page as a JPEG and its PDF report.
target_link_libraries(realtime_print_bench PRIVATE recorder)
