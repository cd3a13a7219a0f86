// The page source's cache: whatever the order of reads, a page comes back as a plain read of the file
// gives it (decoded by the codec of the moment), a codec change is never served from stale pages, and a
// page viewed in the cache stays as it was read.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/page_source.h"
#include "reader_fixture.h"

namespace ordovane::engine {
namespace {

using testing::SyntheticFile;

// Marks every byte of page p (p > 0) with its page number and position, so a page from the wrong slot or
// the wrong offset shows.
std::uint8_t mark(std::uint32_t p, std::size_t i) { return static_cast<std::uint8_t>(p * 7 + i * 13 + (i >> 8)); }

// Adds a constant to every byte: a codec whose result differs per key, cheap to check.
class AddCodec final : public PageCodec {
public:
    explicit AddCodec(std::uint8_t k) : k_(k) {}
    Status decode(std::uint32_t, MutableBytes page) const override {
        for (auto& b : page) b = static_cast<std::uint8_t>(b + k_);
        return ok_status();
    }
    Status encode(std::uint32_t, MutableBytes page) const override {
        for (auto& b : page) b = static_cast<std::uint8_t>(b - k_);
        return ok_status();
    }

private:
    std::uint8_t k_;
};

// Fails on one page only: its neighbours must still read.
class FailOnPage final : public PageCodec {
public:
    explicit FailOnPage(std::uint32_t bad) : bad_(bad) {}
    Status decode(std::uint32_t p, MutableBytes) const override {
        if (p == bad_) return make_error(Errc::damaged, "undecodable page");
        return ok_status();
    }
    Status encode(std::uint32_t, MutableBytes) const override { return ok_status(); }

private:
    std::uint32_t bad_;
};

// Two sizes of file: far more pages than the cache holds, so that slots are reused many times over, and
// one small enough to be cached whole.
class PageCache : public ::testing::TestWithParam<std::uint32_t> {
protected:
    const std::uint32_t pages_ = GetParam();

    void SetUp() override {
        for (std::uint32_t p = 1; p < pages_; ++p) {
            auto page = file.page(p);
            for (std::size_t i = 0; i < page.size(); ++i) page[i] = mark(p, i);
        }
        auto src = PageSource::open(file.write());
        ASSERT_TRUE(src.ok()) << src.error().message;
        source = std::move(*src);
    }

    void expect_page(std::uint32_t p, std::uint8_t added = 0) {
        std::vector<std::uint8_t> buf(source->page_size());
        ASSERT_TRUE(source->read(p, buf).ok()) << p;
        std::vector<std::uint8_t> want(source->page_size());
        for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<std::uint8_t>(mark(p, i) + added);
        ASSERT_EQ(buf, want) << "page " << p;
    }

    SyntheticFile file{Version::jet4, pages_};
    std::unique_ptr<PageSource> source;
};

TEST_P(PageCache, EveryOrderOfReadsGivesTheFilesPages) {
    std::vector<std::uint32_t> order;
    for (std::uint32_t p = 1; p < pages_; ++p) order.push_back(p);  // forward
    for (std::uint32_t p = pages_ - 1; p >= 1; --p) order.push_back(p);  // backward
    std::vector<std::uint32_t> shuffled(order.begin(), order.begin() + (pages_ - 1));
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    for (std::uint32_t p = 1; p + 1024 < pages_; p += 5) {  // two streams a cache's width apart
        order.push_back(p);
        order.push_back(p + 1024);
    }
    for (std::uint32_t p : order) {
        expect_page(p);
        if (HasFatalFailure()) return;
    }
}

TEST_P(PageCache, ANewCodecIsNeverServedFromPagesDecodedByTheOldOne) {
    for (std::uint32_t p = 1; p < 64; ++p) expect_page(p);
    source->set_codec(std::make_shared<AddCodec>(3));
    for (std::uint32_t p = 1; p < 64; ++p) expect_page(p, 3);
    source->set_codec(std::make_shared<AddCodec>(5));
    for (std::uint32_t p = 63; p >= 1; --p) expect_page(p, 5);
}

TEST_P(PageCache, AnUndecodablePageFailsAloneAndKeepsFailing) {
    source->set_codec(std::make_shared<FailOnPage>(20));
    std::vector<std::uint8_t> buf(source->page_size());
    for (std::uint32_t p = 16; p < 20; ++p) expect_page(p);  // a forward run that reads 20 ahead
    EXPECT_FALSE(source->read(20, buf).ok());
    EXPECT_FALSE(source->read(20, buf).ok());
    for (std::uint32_t p = 21; p < 40; ++p) expect_page(p);
}

TEST_P(PageCache, PageZeroAndTheLastPageReadAsStored) {
    std::vector<std::uint8_t> buf(source->page_size());
    ASSERT_TRUE(source->read(0, buf).ok());
    const Bytes stored = source->raw_header_page();
    EXPECT_EQ(buf, std::vector<std::uint8_t>(stored.begin(), stored.end()));
    expect_page(pages_ - 1);
    EXPECT_FALSE(source->read(pages_, buf).ok());
}

// A view holds its page as the file gives it while every other page is read meanwhile, in both directions
// (the cache fills the view's block again many times over, and must fill a fresh one), and after the source
// is gone; the pages read beside it, and the viewed page read again, come back as the file gives them.
TEST_P(PageCache, AViewKeepsItsPageWhateverIsReadMeanwhile) {
    const std::size_t page_size = source->page_size();
    const auto marked = [&](std::uint32_t p) {
        std::vector<std::uint8_t> want(page_size);
        for (std::size_t i = 0; i < want.size(); ++i) want[i] = mark(p, i);
        return want;
    };
    std::vector<PageView> views;
    const std::vector<std::uint32_t> viewed{5, 21, pages_ / 2};
    for (std::uint32_t p : viewed) {
        auto v = source->view(p);
        ASSERT_TRUE(v.ok()) << v.error().message;
        views.push_back(std::move(*v));
    }
    for (std::uint32_t p = 1; p < pages_; ++p) expect_page(p);
    for (std::uint32_t p = pages_ - 1; p >= 1; --p) expect_page(p);
    for (std::size_t k = 0; k < views.size(); ++k) {
        const Bytes b = views[k].bytes();
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.end()), marked(viewed[k])) << "page " << viewed[k];
        expect_page(viewed[k]);
    }
    EXPECT_FALSE(source->view(pages_).ok());
    source.reset();
    const Bytes kept = views[0].bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(kept.begin(), kept.end()), marked(5));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PageCache, ::testing::Values(3000u, 200u),
                         [](const auto& info) { return std::to_string(info.param) + "Pages"; });

// The cache takes memory a block of slots at a time, each no larger than the file needs: files around the
// block and cache sizes give every page back in every order, before and after a codec change (the
// sanitizers catch a block too small for its pages).
TEST(PageCacheSmallFiles, EveryPageReadsBackInEveryOrder) {
    const struct {
        Version version;
        std::uint32_t pages;
    } cases[] = {{Version::jet4, 2},   {Version::jet4, 3},   {Version::jet4, 16},  {Version::jet4, 17},
                 {Version::jet4, 127}, {Version::jet4, 128}, {Version::jet4, 129}, {Version::jet3, 17},
                 {Version::ace12, 33}, {Version::jet4, 255}, {Version::jet4, 256}, {Version::jet4, 257},
                 {Version::jet3, 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, version " + std::to_string(static_cast<int>(c.version)));
        SyntheticFile file{c.version, c.pages};
        for (std::uint32_t p = 1; p < c.pages; ++p) {
            auto page = file.page(p);
            for (std::size_t i = 0; i < page.size(); ++i) page[i] = mark(p, i);
        }
        auto source = PageSource::open(file.write());
        ASSERT_TRUE(source.ok()) << source.error().message;
        std::vector<std::uint32_t> order;
        for (std::uint32_t p = 1; p < c.pages; ++p) order.push_back(p);
        for (std::uint32_t p = c.pages - 1; p >= 1; --p) order.push_back(p);
        std::vector<std::uint32_t> shuffled(order.begin(), order.begin() + (c.pages - 1));
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(c.pages));
        order.insert(order.end(), shuffled.begin(), shuffled.end());
        std::vector<std::uint8_t> buf((*source)->page_size());
        for (std::uint8_t added : {0, 3}) {
            if (added) (*source)->set_codec(std::make_shared<AddCodec>(added));
            for (std::uint32_t p : order) {
                ASSERT_TRUE((*source)->read(p, buf).ok()) << "page " << p;
                for (std::size_t i = 0; i < buf.size(); ++i)
                    ASSERT_EQ(buf[i], static_cast<std::uint8_t>(mark(p, i) + added)) << "page " << p << " byte " << i;
            }
        }
        EXPECT_FALSE((*source)->read(c.pages, buf).ok());
    }
}

}  // namespace
}  // namespace ordovane::engine
