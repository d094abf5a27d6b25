// Round trip: every bitmap saved in each scheme decodes back exactly through
// our own loader.
#include <gtest/gtest.h>

#include "rawfax/rawfax.h"
#include "tests/encode/encode_harness.h"
#include "tests/encode/test_images.h"

namespace rawfax::test {
namespace {

// The two flags go together: a stream saved with the least significant bit first must be loaded
// that way too.
struct Scheme {
    const char* name;
    int32_t format;
    int32_t saveFlags;
    int32_t loadFlags;
};
// gtest finds this by argument-dependent lookup and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const Scheme& c, std::ostream* os) { *os << c.name; }

const Scheme kSchemes[] = {
    {"mh", FORMAT_FAX_G3_1D, 0, 0},
    {"mr", FORMAT_FAX_G3_2D, 0, 0},
    {"mmr", FORMAT_FAX_G4, 0, 0},
    {"mmr_lsb", FORMAT_FAX_G4, SAVEFAX_LSB_FIRST, RAWFAX_LSB_FIRST},
    {"mr_lsb", FORMAT_FAX_G3_2D, SAVEFAX_LSB_FIRST, RAWFAX_LSB_FIRST},
};

// Built on first use, because the parameters below need the images before any test body runs.
// Later calls share the one list.
const std::vector<NamedImage>& Images() {
    static const std::vector<NamedImage> images = RoundTripImages();
    return images;
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<size_t, Scheme>> {};

TEST_P(RoundTrip, DecodesBackExactly) {
    const NamedImage& named = Images()[std::get<0>(GetParam())];
    const Scheme& scheme = std::get<1>(GetParam());
    SaveHow how;
    how.format = scheme.format;
    how.flags = scheme.saveFlags;
    const SaveOutcome saved = SaveImage(named.image, how);
    ASSERT_EQ(saved.result, FAX_OK);
    const DecodedImage back = DecodeOwn(saved.bytes, scheme.format, named.image.width,
                                        named.image.height, scheme.loadFlags);
    ASSERT_EQ(back.result, FAX_OK);
    // This check tells which row went wrong; the next compares the images as a whole.
    EXPECT_EQ(FirstDifferentRow(back.image, named.image), -1);
    EXPECT_TRUE(back.image == named.image);
}

INSTANTIATE_TEST_SUITE_P(
    Images, RoundTrip,
    ::testing::Combine(::testing::Range<size_t>(0, Images().size()),
                       ::testing::ValuesIn(kSchemes)),
    [](const ::testing::TestParamInfo<RoundTrip::ParamType>& info) {
        // gtest allows only letters, digits and underscores in these names and wants each to be
        // unique, which binds both the image names and the scheme names.
        return Images()[std::get<0>(info.param)].name + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace rawfax::test
