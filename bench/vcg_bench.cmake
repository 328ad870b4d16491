# The vectorcardiogram page's drawing, on an image, with a generated recording.
target_link_libraries(vcg_bench PRIVATE viewer recgen_writer)
