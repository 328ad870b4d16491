# Loading and drawing stored recordings for review, window-free.
target_link_libraries(${n} PRIVATE recorder_nowin)
