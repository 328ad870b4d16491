# The signal path and the sweep picture, window-free.
target_link_libraries(${n} PRIVATE recorder_nowin)
