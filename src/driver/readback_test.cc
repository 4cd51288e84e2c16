// Component test: the whole run writes an image in this process, and the
// image reader reads it back: descriptors, directories, Rock Ridge names
// (through continuation areas) and file data, and data shared by hard links
// that the sort weights move.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "iso9660/image_read.h"
#include "iso9660/volume_descriptor.h"
#include "tree/test_support.h"

namespace {

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  reset_run_state();  // no file system or clock of an earlier test
  return run_quorvel(int(args.size()), argv.data());
}

// The Rock Ridge name of a record (NM entries joined), or its identifier.
std::string rr_name(sector_source& source, const decoded_record& r, std::vector<std::string>* signatures = nullptr) {
  auto entries = read_susp_area(source, r.system_use.data(), uint32_t(r.system_use.size()));
  EXPECT_TRUE(entries) << entries.error().what;
  if (!entries) return "";
  std::string name;
  for (const decoded_susp_entry& e : entries.value()) {
    if (signatures != nullptr) signatures->push_back(std::string(e.signature, 2));
    if (std::string(e.signature, 2) == "NM") name.append(e.bytes.begin() + 5, e.bytes.end());
  }
  return name.empty() ? r.identifier : name;
}

std::map<std::string, decoded_record> listing(sector_source& source, const decoded_record& dir) {
  auto records = read_directory(source, dir.extent, dir.data_length);
  EXPECT_TRUE(records) << records.error().what;
  std::map<std::string, decoded_record> by_name;
  if (!records) return by_name;
  for (const decoded_record& r : records.value()) {
    if (!r.is_dot() && !r.is_dotdot()) by_name[rr_name(source, r)] = r;
  }
  return by_name;
}

TEST(ReadBack, RockRidgeAndJolietImage) {
  temp_tree tmp;
  tmp.dir("src");
  tmp.dir("src/docs");
  tmp.file("src/docs/a rather long file name.text", "hello, image\n");
  tmp.link(std::string(300, 'x'), "src/long-link");  // an SL entry through a continuation area
  std::string image = tmp.path("out.iso");
  ASSERT_EQ(run({"quorvel", "-quiet", "-R", "-J", "-o", image, tmp.path("src")}), 0);

  auto opened = file_sector_source::open(image);
  ASSERT_TRUE(opened) << opened.error().what;
  sector_source& source = *opened.value();
  auto descriptors = read_volume_descriptors(source, 0);
  ASSERT_TRUE(descriptors) << descriptors.error().what;
  ASSERT_EQ(descriptors->size(), 3u);
  const decoded_descriptor& primary = descriptors.value()[0];
  EXPECT_EQ(primary.type, vd::kTypePrimary);
  EXPECT_EQ(descriptors.value()[1].type, vd::kTypeSupplementary);
  EXPECT_EQ(descriptors.value()[2].type, vd::kTypeTerminator);
  EXPECT_EQ(uint64_t(primary.volume_space_size), source.sector_count());

  auto root = listing(source, primary.root);
  ASSERT_EQ(root.count("docs"), 1u);
  ASSERT_EQ(root.count("long-link"), 1u);
  std::vector<std::string> signatures;
  rr_name(source, root.at("long-link"), &signatures);
  EXPECT_NE(std::find(signatures.begin(), signatures.end(), "CE"), signatures.end());
  EXPECT_NE(std::find(signatures.begin(), signatures.end(), "SL"), signatures.end());

  auto docs = listing(source, root.at("docs"));
  ASSERT_EQ(docs.count("a rather long file name.text"), 1u);
  const decoded_record& file = docs.at("a rather long file name.text");
  EXPECT_EQ(file.data_length, 13u);
  std::vector<uint8_t> data(2048);
  ASSERT_FALSE(source.read(file.extent, 1, data.data()));
  EXPECT_EQ(std::string(data.begin(), data.begin() + 13), "hello, image\n");
}

// Hard links share one extent; the sort weight of a link moves the data
// (and every record pointing at it) to the front of the file area.
TEST(ReadBack, HardLinksFollowTheirSortedData) {
  temp_tree tmp;
  tmp.dir("src");
  tmp.file("src/a", std::string(3000, 'a'));
  tmp.file("src/b", std::string(10, 'b'));
  ASSERT_EQ(::link(tmp.path("src/b").c_str(), tmp.path("src/c").c_str()), 0);
  tmp.file("sort", tmp.path("src/c") + " 10\n");
  std::string image = tmp.path("out.iso");
  ASSERT_EQ(run({"quorvel", "-quiet", "-R", "-cache-inodes", "-sort", tmp.path("sort"), "-o", image,
                 tmp.path("src")}),
            0);
  auto opened = file_sector_source::open(image);
  ASSERT_TRUE(opened) << opened.error().what;
  auto descriptors = read_volume_descriptors(*opened.value(), 0);
  ASSERT_TRUE(descriptors) << descriptors.error().what;
  auto root = listing(*opened.value(), descriptors.value()[0].root);
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root.at("b").extent, root.at("c").extent);
  EXPECT_EQ(root.at("b").data_length, 10u);
  EXPECT_LT(root.at("b").extent, root.at("a").extent);
}

}  // namespace
