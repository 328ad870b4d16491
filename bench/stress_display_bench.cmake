# The stress window's pictures, window-free (text needs the offscreen GUI application).
target_link_libraries(${n} PRIVATE stress_nowin)
