/* test_protocol.cpp: the host import protocol's records as both sides see
 * them: layer bits at the byte and bit the host reads, and the offsets that
 * hold on every build (the 32-bit ones are asserted in the header). */
#include <gtest/gtest.h>

#include <cstring>

#include "kelm_import.h"

namespace {

TEST(Protocol, LayerBitsLandOnTheHostsBytes)
{
    struct Row { int index; size_t byte; unsigned char value; };
    const Row rows[] = {{0, 5, 0x01}, {7, 5, 0x80}, {8, 6, 0x01}, {9, 6, 0x02}, {255, 36, 0x80}};
    for (const Row &r : rows) {
        K_ELEMENT_ATTRIB a;
        std::memset(&a, 0, sizeof a);
        kimp_set_layer_bit(&a, r.index);
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&a);
        for (size_t i = 0; i < sizeof a; i++)
            EXPECT_EQ(bytes[i], i == r.byte ? r.value : 0) << "index " << r.index << " byte " << i;
        EXPECT_TRUE(kimp_layer_bit(&a, r.index));
    }
}

TEST(Protocol, LayerIndicesOutsideTheSetChangeNothing)
{
    K_ELEMENT_ATTRIB a;
    std::memset(&a, 0, sizeof a);
    for (int n : {-1, 256, 100000}) {
        kimp_set_layer_bit(&a, n);
        EXPECT_FALSE(kimp_layer_bit(&a, n));
    }
    const unsigned char zero[sizeof a] = {};
    EXPECT_EQ(std::memcmp(&a, zero, sizeof a), 0);
}

TEST(Protocol, PointerRecordsKeepTheToleranceAndTextsInPlace)
{
    EXPECT_EQ(offsetof(K_START_PARAMS, tolerance), 2048u);
    EXPECT_EQ(offsetof(K_FILE_INFO, report_path), 1544u);
    EXPECT_EQ(offsetof(K_FILE_INFO, element_placements), 2072u);
    EXPECT_GE(offsetof(K_START_PARAMS, layer_names), 2148u);
    EXPECT_GE(offsetof(K_FILE_INFO, current_placement), 2076u);
    EXPECT_EQ(sizeof(kchar), 2u);
}

} // namespace
