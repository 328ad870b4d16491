target_link_libraries(patientlist_bench PRIVATE mainwin forms patgen_filler Qt6::Widgets)
