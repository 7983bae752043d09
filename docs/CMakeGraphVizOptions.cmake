# What the architecture picture shows: the libraries and the artifacts, not the
# test programs, fixtures or the test framework.
set(GRAPHVIZ_GRAPH_NAME "Vesk-Reverb")
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_INTERFACE_LIBS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "_test$" "^broken_" "^gtest" "^gmock" "^refusing_module$"
    "^no_exports_module$" "^engine_bench$" "^module_fuzzer$")
