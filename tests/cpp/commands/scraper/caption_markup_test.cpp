// Markup clean-up: entities decoded, tags taken as blanks, in one reading or the general way.
#include "commands/scraper/caption_markup.hpp"

#include <gtest/gtest.h>

using namespace commands;

TEST(CaptionMarkup, EntitiesAndTags) {
  struct Case {
    const char* fn;
    std::string in, out;
  } cases[] = {
      {"entities", "&amp;lt;b&amp;gt; &amp;#39;x&apos; &quot;y&quot;\nz ", "<b> 'x' \"y\" z"},
      {"tags", "<c>hello</c> <00:00:02.000>world", "hello world"},
      {"tags", "&lt;i&gt;encoded&lt;/i&gt; tag", "encoded tag"},
      {"tags", "a <b\nc> d", "a d"},
      {"tags", "a<>b <i>c</i>", "a<>b c"},  // a tag holds at least one character
      {"tags", "<a<b>c> d", "c> d"},        // up to the first '>'
      {"tags", "x < y", "x < y"},
      {"tags", "\xFF<b>x</b> 10:30", "\xFF x"},  // not UTF-8: the same result
      {"tags", "&amp;amp;lt; &amp;&lt;b&gt; &amp;quot;", "&amp;lt; & \""},
      {"tags", "&lt;&gt;x&lt;i&gt;", "<>x"},
      {"tags", "<a&gt;b", "b"},
      {"tags", "<b &gt; c> d", "c> d"},
      {"tags", "&lt;\u00e9&gt;caf\u00e9", "caf\u00e9"},
      {"tags", "&lt;i \xFF&gt;x", "<i \xFF>x"},  // not UTF-8 inside an encoded tag
      {"tags", "&lt;i 10:30", "<i"},
  };
  for (const auto& c : cases) {
    std::string fn = c.fn;
    std::string got = fn == "entities" ? decode_html_entities(c.in) : strip_tags(c.in);
    EXPECT_EQ(got, c.out) << fn << ": " << c.in;
  }
}
