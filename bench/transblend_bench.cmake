# The splash blend on plain pixel rows.
target_link_libraries(${n} PRIVATE core_nowin)
