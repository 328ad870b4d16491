# The link benchmark drives the library through its C exports only.
target_link_libraries(${n} PRIVATE Kelvo Threads::Threads)
set_target_properties(${n} PROPERTIES AUTOMOC OFF)
