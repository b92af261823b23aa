# Tests of the import's speed work: that what arrives stays what it was.
#
# import_dxf_mixed_output: kelmhost import --json of a generated drawing of
# insertions (scaled, rotated, nested, an array), LWPOLYLINEs (one of 40000
# vertices, delivered in parts), POLYLINEs, dimensions of every kind (a
# loose one among them) and the plain entities, against the SHA-256 of the
# output and of the report as the import gave them before its replays moved
# into memory.  The generator uses only Python's standard library.  The
# 32-bit Windows build has hashes of its own: it computes in the x87 unit's
# wider registers, so the last digit of many arc points differs from the
# native build's (the report is the same).
if(CMAKE_CROSSCOMPILING)
  set(mixed_sha 0f5ae77905bf2ede291e35d91944f4849e6509965d9b7b586c05e32241a055ad)
else()
  set(mixed_sha 1fea6bb94ddebad57e194a4251a0fe0bdd34b6c27ed30fd7f1cffe4c7aebe1b6)
endif()
if(TARGET kelmhost AND EXISTS /usr/bin/python3)
  set(host_cmd ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:kelmhost>)
  string(REPLACE ";" "|" host_cmd_arg "${host_cmd}")
  add_test(NAME import_dxf_mixed_output
    COMMAND ${CMAKE_COMMAND}
            -DGEN=${CMAKE_CURRENT_SOURCE_DIR}/make_mixed_dxf.py
            -DDXF=${CMAKE_CURRENT_BINARY_DIR}/mixed_3000.dxf
            "-DCMD=${host_cmd_arg}|import|--plugin|$<TARGET_FILE:drellin>|--json"
            -DSHA256=${mixed_sha}
            -DREPORT_SHA256=6f370cf37aac8febf11b7e49b0d2ea683dd3bc5b9d1811228f67d2c8e483bd6d
            -P ${CMAKE_CURRENT_SOURCE_DIR}/run_output_hash.cmake
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(import_dxf_mixed_output PROPERTIES TIMEOUT 300)
endif()

# Memory that runs out while an import starts: the pool's allocations and
# the reading kit's, one at a time.
kelm_add_test(import_dxf_memory SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_dxf_memory.cpp LIBS drellin_core)
