// Texts shown in the toolkit's Latin-1 fonts.
#include "xmt/XmtString.h"

#include <gtest/gtest.h>

TEST(XmtLatin1Text, ConvertsOnlyUtf8UpToLatin1) {
  struct Case {
    const char* pIn;
    const char* pOut;
  } Cases[] = {
      {"Duplex 1200 dpi", "Duplex 1200 dpi"},
      {"Druckqualit\xC3\xA4t", "Druckqualit\xE4t"},
      {"Aufl\xC3\xB6sung \xC3\x9F \xC3\x84", "Aufl\xF6sung \xDF \xC4"},
      {"\xC2\xA0\xC2\xB0\xC3\xBF", "\xA0\xB0\xFF"},
      // Latin-1 already: a lone letter byte is no UTF-8 and stays.
      {"Qualit\xE4t", "Qualit\xE4t"},
      {"\xC4nderung \xFC" "ber", "\xC4nderung \xFC" "ber"},
      // Characters above U+00FF keep their bytes; their neighbours convert.
      {"5 \xE2\x82\xAC f\xC3\xBCr \xC5\x81\xC3\xB3" "d\xC5\xBA", "5 \xE2\x82\xAC f\xFCr \xC5\x81\xF3" "d\xC5\xBA"},
      {"\xF0\x9F\x96\xA8", "\xF0\x9F\x96\xA8"},
      // Broken sequences: a lead byte without its continuation, a cut text,
      // a continuation byte alone, the over-long forms of ASCII.
      {"\xC3" "A", "\xC3" "A"},
      {"ab\xC3", "ab\xC3"},
      {"\xA4" "x\xBF", "\xA4" "x\xBF"},
      {"\xC0\xAF\xC1\xBF", "\xC0\xAF\xC1\xBF"},
      {"\xE2\x82", "\xE2\x82"},
      {"", ""},
  };
  for (const Case& c : Cases) EXPECT_EQ(c.pOut, XmtLatin1Text(c.pIn)) << c.pIn;
  EXPECT_EQ("", XmtLatin1Text(nullptr));
}
