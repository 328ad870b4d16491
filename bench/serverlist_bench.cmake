target_link_libraries(serverlist_bench PRIVATE mainwin forms patgen_filler Qt6::Widgets)
