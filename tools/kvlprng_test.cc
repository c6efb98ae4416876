// Tests of the LPRng filter's view of a job: which files it prints and with
// how many copies, from LPRng's list of filter calls.
#include <gtest/gtest.h>

#include "tools/kvlprng.cc"

namespace {

// One call entry as LPRng writes it into hfdatafiles.
std::string Call(const std::string& Name) {
  return "copies=0x1\002dftransfername=" + Name + "\002format=f\002N=/home/a/" + Name + "\002size=4\001";
}

TEST(LprngJobFiles, CopiesFromRepeatedCalls) {
  const struct {
    const char* Why;
    std::string DataFiles, Entries;
    const char* Want;
    int WantCopies;
  } Cases[] = {
      {"lpr -#2 a b", "dfA1h dfB1h ", Call("dfA1h") + Call("dfB1h") + Call("dfA1h") + Call("dfB1h"), "dfA1h dfB1h",
       2},
      {"one file, three copies", "dfA1h", Call("dfA1h") + Call("dfA1h") + Call("dfA1h"), "dfA1h", 3},
      {"two files, one copy", "dfA1h dfB1h", Call("dfA1h") + Call("dfB1h"), "dfA1h dfB1h", 1},
      {"no call list", "dfA1h dfB1h", "", "dfA1h dfB1h", 1},
      // Calls that are not the files over and over keep their order.
      {"other order", "dfA1h dfB1h", Call("dfB1h") + Call("dfA1h") + Call("dfA1h"), "dfB1h dfA1h dfA1h", 1},
      {"a path is no spool file", "dfA1h ../x /etc/passwd .hidden", Call("dfA1h"), "dfA1h", 1},
      {"a call naming a path", "dfA1h", Call("dfA1h") + Call("../x"), "dfA1h", 1},
  };
  for (const auto& c : Cases) {
    int Copies = -1;
    std::string Got;
    for (const std::string& f : LprngJobFiles(c.DataFiles.c_str(), c.Entries.c_str(), &Copies))
      Got += (Got.empty() ? "" : " ") + f;
    EXPECT_EQ(c.Want, Got) << c.Why;
    EXPECT_EQ(c.WantCopies, Copies) << c.Why;
  }
}

// The hold file comes whole in one variable, a field per line.
TEST(HoldFileField, FieldOfItsLine) {
  const char Hold[] = "A=root@h+12\nJ=x hfdatafiles=no\nhfdatafiles=copies=0x1\002dftransfername=dfA12h\001\nsize=4\n";
  EXPECT_EQ("copies=0x1\002dftransfername=dfA12h\001", HoldFileField(Hold, "hfdatafiles"));
  EXPECT_EQ("4", HoldFileField(Hold, "size"));
  EXPECT_EQ("", HoldFileField(Hold, "datafiles"));
  EXPECT_EQ("", HoldFileField("", "size"));
}

}  // namespace
