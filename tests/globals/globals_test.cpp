// Tests of the core types: number grammar, token reader, x_i, the format
// word, character access, the output stream and the random generator.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/globals.h"

namespace {

// ---- number grammar ----

struct number_case {
  const char* text;
  double expected;
};

// The parameterized cases register as Accepted/NumberGrammar, so the plain TESTs further down can
// reuse the suite name without a fixture clash; only the test names must differ.
class NumberGrammar : public ::testing::TestWithParam<number_case> {};

TEST_P(NumberGrammar, ConvertsDigitByDigit) {
  const number_case& c = GetParam();
  double value = string2svmfloat(c.text);
  // Exact comparison: the grammar must give one value for one text.
  EXPECT_EQ(value, c.expected) << "text '" << c.text << "'";
  // -0.0 == 0.0 holds, so the comparison above cannot tell the two zeros apart; the rows "-" and
  // "-0" depend on this check of the sign bit.
  EXPECT_EQ(std::signbit(value), std::signbit(c.expected)) << "text '" << c.text << "'";
}

// Because the comparison is exact, expected values repeat the arithmetic of the conversion:
// mantissa times pow(10, exponent), and each fraction digit times a repeated product of 0.1.
// Missing digits count as zero, so "1e" is 1 and "e" is 0. An exponent too large or too small
// gives infinity or 0, not an exception.
INSTANTIATE_TEST_SUITE_P(
    Accepted, NumberGrammar,
    ::testing::Values(number_case{"1.5", 1.5}, number_case{"1,5", 1.5},
                      number_case{"-2e3", -2000.0}, number_case{"+.5E-1", 0.5 * std::pow(10.0, -1)},
                      number_case{"", 0.0}, number_case{"-", -0.0}, number_case{"-0", -0.0},
                      number_case{"+", 0.0}, number_case{".", 0.0}, number_case{",", 0.0},
                      number_case{"e", 0.0}, number_case{"1e", 1.0}, number_case{"7E+2", 700.0},
                      number_case{"123", 123.0}, number_case{"-1.25e-2", -1.25 * std::pow(10.0, -2)},
                      // Digit by digit, not correctly rounded: 0 + 3 * 0.1.
                      number_case{"0.3", 3 * 0.1},
                      number_case{"0.123", ((1 * 0.1) + 2 * (0.1 * 0.1)) + 3 * (0.1 * 0.1 * 0.1)},
                      number_case{"1e400", HUGE_VAL}, number_case{"1e-400", 0.0}));

TEST(NumberGrammar, DiffersFromLibraryWhereDigitsRoundDifferently) {
  // In doubles 3 * 0.1 is 0.30000000000000004, one step above the nearest double to 0.3, which the
  // compiler uses for the literal.
  EXPECT_NE(string2svmfloat("0.3"), 0.3);
}

TEST(NumberGrammar, AcceptsPointerWithLength) {
  const char text[] = "12.5xyz";
  // Length 4 covers "12.5" and the rest is ignored; length 5 brings in the 'x', and the whole
  // number is refused rather than cut short.
  EXPECT_EQ(string2svmfloat(text, 4), 12.5);
  EXPECT_THROW(string2svmfloat(text, 5), no_number_exception);
}

class RejectedNumber : public ::testing::TestWithParam<const char*> {};

TEST_P(RejectedNumber, ThrowsNoNumber) {
  EXPECT_THROW(string2svmfloat(GetParam()), no_number_exception) << "text '" << GetParam() << "'";
}

// The whole text must match: blanks on either side are refused, and so are nan, inf and
// hexadecimal, which strtod would take. Point and comma count as the same separator, so "1.5,3"
// fails like "1.2.3", and an exponent takes one sign and no fraction.
INSTANTIATE_TEST_SUITE_P(Rejected, RejectedNumber,
                         ::testing::Values("1.2.3", " 1", "1 ", "nan", "0x10", "inf", "--1", "+-1",
                                           "1e5x", "1e+-2", "1.5,3", "a", "1:2", "1e2.5"));

// Numbers written out in full: what LIBSVM lines and option values may
// hold. Accepted ones convert exactly as the grammar converts them.
TEST(PlainNumber, TakesOnlyNumbersWrittenInFull) {
  for (const char* text : {"1", "-2.5", "+.5", "5.", "1e5", "2E-3", "-0", "0.000001e+2", "1e308"}) {
    // No text in the list converts to 99, so a call that returned true without storing a value
    // would fail the comparison.
    double value = 99;
    EXPECT_TRUE(plain_number(text, value)) << text;
    EXPECT_EQ(value, string2svmfloat(text)) << text;
  }
  // Narrower than string2svmfloat: "", "+", ".", "1,5" and "1e" convert there but are refused
  // here, and so is "1e400", which there becomes infinity.
  for (const char* text : {"", "+", "-", ".", "e5", "1e", "1e+", "1,5", "0x10", "inf", "nan",
                           "-inf", "1e400", " 1", "1 ", "1.2.3", "--1", "1e5x", "0e999"}) {
    double value = 99;
    EXPECT_FALSE(plain_number(text, value)) << "'" << text << "'";
  }
}

// A word or token is read whole up to max_word_length characters and
// refused beyond: no input (a file of NUL bytes) takes memory without bound.
TEST(BoundedWords, ReadWholeUpToTheLimitAndRefuseBeyond) {
  const std::string longest(max_word_length, 'w');
  {
    // The two leading blanks do not count towards the limit, so a word of exactly max_word_length
    // characters still comes back whole.
    std::istringstream in("  " + longest + " next");
    std::string word;
    read_bounded_word(in, word);
    EXPECT_EQ(word, longest);
    read_bounded_word(in, word);
    EXPECT_EQ(word, "next");
    // With nothing left, the word is emptied and the stream fails, which is how a caller can tell
    // the end of input from a word.
    read_bounded_word(in, word);
    EXPECT_EQ(word, "");
    EXPECT_TRUE(in.fail());
  }
  // A NUL is not white space, so this string is one single word, one character over the limit.
  const std::string too_long(max_word_length + 1, '\0');
  {
    std::istringstream in(too_long);
    std::string word;
    try {
      read_bounded_word(in, word);
      ADD_FAILURE() << "a word beyond the limit was read";
    } catch (const read_exception& e) {
      EXPECT_EQ(e.error_msg, word_too_long());
    }
  }
  // The stream above was partly consumed by the failed read, so readnext gets a fresh one to show
  // that it keeps the same limit.
  std::istringstream in(too_long);
  std::string token;
  EXPECT_THROW(readnext(in, token, ' '), read_exception);
  // The text fixes the limit itself at 1024 * 1024 characters.
  EXPECT_EQ(word_too_long(), "Word longer than 1048576 characters - could not read it");
  // 300 characters are cut to the first 200 plus three dots, 203 in all; a short word is shown
  // unchanged.
  EXPECT_EQ(shown_word(std::string(300, 'x')), std::string(200, 'x') + "...");
  EXPECT_EQ(shown_word("short"), "short");
}

TEST(ByteOrderMark, IsSkippedAtTheStartOnly) {
  const std::pair<std::string, std::string> rows[] = {
      {"\xEF\xBB\xBF@parameters", "@parameters"},
      {"@parameters", "@parameters"},
      {"\xEF\xBBx", "\xEF\xBBx"},  // not a mark: left as it is
      {"", ""},
  };
  for (const auto& [text, rest] : rows) {
    std::istringstream in(text);
    skip_byte_order_mark(in);
    // The iterators read the stream's buffer directly, so no blanks are skipped and an end state
    // set by the call could not hide bytes that remain.
    std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(left, rest);
  }
}

TEST(NumberGrammar, NoNumberIsAGeneralException) {
  try {
    string2svmfloat("x");
    FAIL() << "no exception";
  } catch (const general_exception& e) {
    // The exception brings no text of its own, so code that reports a bad number has to add which
    // text was wrong.
    EXPECT_EQ(e.error_msg, "");
  }
}

// ---- readnext ----

std::vector<std::string> tokens_of(const std::string& text, char delimiter) {
  std::istringstream in(text);
  std::vector<std::string> tokens;
  std::string token;
  // The bound keeps a reader that never returns an empty token from hanging the test; it also
  // means a case can hold at most 50 tokens.
  for (int guard = 0; guard < 50; guard++) {
    readnext(in, token, delimiter);
    // An empty token can only mean the end, because an empty field between delimiters is returned
    // as "0".
    if (token.empty()) break;
    tokens.push_back(token);
  }
  return tokens;
}

struct token_case {
  const char* text;
  char delimiter;
  std::vector<std::string> expected;
};

class Readnext : public ::testing::TestWithParam<token_case> {};

TEST_P(Readnext, SplitsTokens) {
  const token_case& c = GetParam();
  EXPECT_EQ(tokens_of(c.text, c.delimiter), c.expected) << "text '" << c.text << "'";
}

// A delimiter directly after the previous token's end is an empty field. In "1 ,2" the blank ends
// "1", so the comma then stands alone and gives "0"; in "1, 2" the comma ends "1" and the blank is
// merely skipped. A trailing comma as in "1,2," adds no field, and a carriage return is skipped
// like a blank.
INSTANTIATE_TEST_SUITE_P(
    Lines, Readnext,
    ::testing::Values(
        token_case{"1,,2", ',', {"1", "0", "2"}},
        token_case{"1 ,2", ',', {"1", "0", "2"}},
        token_case{"1, 2", ',', {"1", "2"}},
        token_case{",5", ',', {"0", "5"}},
        token_case{"1,2,", ',', {"1", "2"}},
        token_case{"1   2\t3", ' ', {"1", "2", "3"}},
        // Blanks are skipped first, so a blank delimiter never gives "0".
        token_case{"  1  \t  2  ", ' ', {"1", "2"}},
        token_case{"1 2\n3 4\n", ' ', {"1", "2", "3", "4"}},
        token_case{"1\r\n2\r\n", ' ', {"1", "2"}},
        token_case{"a;b;;c", ';', {"a", "b", "0", "c"}},
        token_case{"", ',', {}},
        token_case{" \n\t ", ' ', {}}));

TEST(Readnext, LeavesLineFeedAfterLastToken) {
  std::istringstream in("1 2\n3");
  std::string token;
  readnext(in, token, ' ');
  EXPECT_EQ(token, "1");
  readnext(in, token, ' ');
  EXPECT_EQ(token, "2");
  // Unlike a delimiter, the line feed that ends a token stays in the stream, so a caller can see
  // where the line ends; the next call skips it as white space.
  EXPECT_EQ(in.peek(), '\n');
  readnext(in, token, ' ');
  EXPECT_EQ(token, "3");
  EXPECT_TRUE(in.eof());
}

TEST(Readnext, TakesTheCharacterThatEndedTheToken) {
  std::istringstream in("12,x");
  std::string token;
  readnext(in, token, ',');
  EXPECT_EQ(token, "12");
  EXPECT_EQ(in.peek(), 'x');
}

TEST(Readnext, ReadsTokensOfAnyLength) {
  std::string longest(25000, '7');
  std::istringstream in(longest + " 8");
  std::string token;
  readnext(in, token, ' ');
  EXPECT_EQ(token, longest);
  readnext(in, token, ' ');
  EXPECT_EQ(token, "8");
}

TEST(Readnext, EndOfInputYieldsEmptyTokenAndEndState) {
  std::istringstream in("   ");
  // The old content shows that the call clears the token even when it finds nothing to read.
  std::string token = "old";
  readnext(in, token, ' ');
  EXPECT_EQ(token, "");
  EXPECT_TRUE(in.eof());
}

// ---- character access ----

TEST(CharSource, EndOfInputPutsStreamIntoEndState) {
  std::istringstream in("ab");
  char_source src(in);
  EXPECT_EQ(src.peek(), 'a');
  src.take();
  EXPECT_EQ(src.peek(), 'b');
  src.take();
  // Taking the last character does not end the source; only the peek beyond it does, and that also
  // sets both eofbit and failbit on the wrapped stream.
  EXPECT_FALSE(src.eof());
  EXPECT_EQ(src.peek(), std::char_traits<char>::eof());
  EXPECT_TRUE(src.eof());
  EXPECT_TRUE(in.eof());
  EXPECT_TRUE(in.fail());
}

TEST(CharSource, FailedStreamCountsAsEnded) {
  std::istringstream in("123");
  in.setstate(std::ios::failbit);
  char_source src(in);
  // The three digits are still unread, yet a failed stream counts as ended, so loops that run
  // until eof() stop.
  EXPECT_TRUE(src.eof());
  EXPECT_EQ(src.peek(), std::char_traits<char>::eof());
}

TEST(CharSource, ReadsCharactersAboveAscii) {
  std::istringstream in("\xe9");
  char_source src(in);
  // Characters come back as unsigned values, 233 here and not -23; with signed ones the byte 0xff
  // would be -1, usually the same as end of input.
  EXPECT_EQ(src.peek(), 0xe9);
}

TEST(PeekChar, EndOfInputEndsTheStream) {
  std::istringstream in("x");
  EXPECT_EQ(peek_char(in), 'x');
  in.get();
  EXPECT_EQ(peek_char(in), std::char_traits<char>::eof());
  EXPECT_TRUE(in.eof());
  std::istringstream failed("x");
  failed.setstate(std::ios::failbit);
  // The library's own peek() on a failed stream returns end of file without setting eofbit, so a
  // loop that tests only eof() would run on; peek_char sets it.
  peek_char(failed);
  EXPECT_TRUE(failed.eof());
}

TEST(SkipLine, TakesTheLineFeed) {
  std::istringstream in(std::string(30000, '#') + "\nnext");
  skip_line(in);
  EXPECT_EQ(in.peek(), 'n');
}

TEST(IsSvmSpace, KnowsTheFiveWhiteSpaceCharacters) {
  std::string all;
  for (int c = 0; c < 256; c++) {
    if (is_svm_space(c)) all.push_back(static_cast<char>(c));
  }
  // The loop collects in ascending order: 9, 10, 12, 13, 32. The vertical tab, 11, is not among
  // them, although isspace counts it.
  EXPECT_EQ(all, std::string("\t\n\f\r "));
  EXPECT_FALSE(is_svm_space(std::char_traits<char>::eof()));
  // Values outside 0 to 255 must be answered too, with false.
  EXPECT_FALSE(is_svm_space(-200));
  EXPECT_FALSE(is_svm_space(1000));
}

// ---- x_i ----

TEST(XI, ReturnsStoredValueOrZero) {
  svm_example empty;
  for (long i = 0; i < 5; i++) EXPECT_EQ(x_i(empty, i), 0.0);

  // Each pair holds the value first and the index second, with indices ascending; indices 1, 2 and
  // 4 have no pair and read as zero.
  attribute_pair pairs[] = {{1.5, 0}, {-2.0, 3}};
  svm_example e;
  e.length = 2;
  e.pairs = pairs;
  const std::map<long, double> expected = {{0, 1.5}, {1, 0}, {2, 0}, {3, -2.0}, {4, 0}};
  for (const auto& [index, value] : expected) EXPECT_EQ(x_i(e, index), value) << index;
}

TEST(XI, FindsEveryPairOfALongExample) {
  std::vector<attribute_pair> pairs;
  for (int32_t i = 0; i < 1000; i++) pairs.push_back({static_cast<double>(i + 1), 3 * i});
  svm_example e;
  e.length = static_cast<long>(pairs.size());
  e.pairs = pairs.data();
  // Index 3 * i holds i + 1, which is never zero, so a missed pair shows. The last pair sits at
  // 2997, so 2998 and 2999 also test beyond the end.
  for (long i = 0; i < 3000; i++) {
    double expected = i % 3 == 0 ? static_cast<double>(i / 3 + 1) : 0.0;
    ASSERT_EQ(x_i(e, i), expected) << i;
  }
}

// ---- the format word ----

struct format_case {
  int sparse, x, y, alpha;
  const char* word;
};

class FormatWord : public ::testing::TestWithParam<format_case> {};

TEST_P(FormatWord, WritesLettersInPositionOrder) {
  const format_case& c = GetParam();
  example_format f;
  f.sparse = c.sparse;
  f.x_position = c.x;
  f.y_position = c.y;
  f.alpha_position = c.alpha;
  std::ostringstream out;
  out << f;
  EXPECT_EQ(out.str(), c.word);
}

// Positions count from 1 and 0 means absent. Only their order matters, so 2, 4, 5 still gives
// "xya"; a label at position 6 is not written, and sparse replaces the letters altogether.
INSTANTIATE_TEST_SUITE_P(Formats, FormatWord,
                         ::testing::Values(format_case{0, 2, 1, 0, "yx"}, format_case{0, 1, 2, 3, "xya"},
                                           format_case{0, 2, 4, 5, "xya"}, format_case{0, 3, 1, 2, "yax"},
                                           format_case{0, 1, 0, 0, "x"}, format_case{1, 2, 1, 0, "sparse"},
                                           format_case{0, 1, 6, 0, "x"}));

TEST(FormatWord, DefaultIsDenseLabelFirst) {
  example_format f;
  EXPECT_EQ(f.sparse, 0);
  EXPECT_EQ(f.x_position, 2);
  EXPECT_EQ(f.y_position, 1);
  EXPECT_EQ(f.alpha_position, 0);
  EXPECT_EQ(f.delimiter, ' ');
  std::ostringstream out;
  out << f;
  EXPECT_EQ(out.str(), "yx");
}

// ---- exceptions ----

TEST(Exceptions, CarryTheirMessageAndDeriveFromGeneral) {
  try {
    throw read_exception("Unknown parameter: " + std::string(20000, 'w'));
  } catch (const general_exception& e) {
    // "Unknown parameter: " has 19 characters, plus 20000: the message is kept whole.
    EXPECT_EQ(e.error_msg.size(), 20019u);
  }
  EXPECT_EQ(input_exception().error_msg, "");
  EXPECT_EQ(no_number_exception().error_msg, "");
}

// ---- time ----

TEST(GetTime, CountsRealHundredthsOfASecond) {
  long before = get_time();
  // Sleeping uses almost no processor time, so only a clock of real time can advance by 12
  // hundredths here.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  long after = get_time();
  // A sleep lasts at least as long as asked, so at least 11 hundredths pass.
  EXPECT_GE(after - before, 11);
  EXPECT_GE(before, 0);
}

// ---- output stream ----

TEST(OutputStream, WritesToRedirectedBufferAndNowhereWhenClosed) {
  std::stringbuf buffer;
  redirect_output_stream(&buffer);
  output_stream << "line " << 1.5 << "\n";
  // The stream keeps using the buffer it was given, so it must be detached before that local
  // buffer is destroyed.
  redirect_output_stream(nullptr);
  output_stream << "lost\n";
  EXPECT_EQ(buffer.str(), "line 1.5\n");
  std::stringbuf again;
  redirect_output_stream(&again);
  output_stream << "back";
  redirect_output_stream(nullptr);
  EXPECT_EQ(again.str(), "back");
}

TEST(OutputStream, OpensTruncatesAndClosesFile) {
  std::string name = ::testing::TempDir() + "orvane_output_stream_test.txt";
  {
    // The inner block closes this file before the stream under test opens the same name.
    std::ofstream old(name);
    old << "old content that must go\n";
  }
  ASSERT_TRUE(open_output_stream(name));
  output_stream << 3.14159265 << "\n";
  // Closing writes out what is still buffered, so it must come before the file is read back.
  close_output_stream();
  std::ifstream in(name);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Six significant digits, the default stream precision, turn 3.14159265 into 3.14159.
  EXPECT_EQ(content, "3.14159\n");
  std::remove(name.c_str());
  EXPECT_FALSE(open_output_stream("/nonexistent-dir/x/output.txt"));
}

// ---- random generator ----

TEST(SvmRandom, StaysInRangeAndReachesBothEnds) {
  // A fixed seed gives the same draws in each run, so the statistical bounds below cannot fail by
  // chance from one run to the next.
  svm_seed_random(12345);
  int low = svm_random_max, high = 0;
  std::vector<int> buckets(8, 0);
  const int draws = 200000;
  for (int i = 0; i < draws; i++) {
    int r = svm_random();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, svm_random_max);
    low = std::min(low, r);
    high = std::max(high, r);
    // Eight buckets of 4096 cover 0 to 32767; a draw of 32768 would index past the vector.
    buckets[r / 4096]++;
  }
  EXPECT_LT(low, 20);
  EXPECT_GT(high, svm_random_max - 20);
  // The standard deviation of a bucket is about 148, the root of 200000 * 1/8 * 7/8, so the margin
  // of 1500 is about ten of them.
  for (int count : buckets) {
    // Each eighth of the range gets about 25000 draws.
    EXPECT_GT(count, 23500);
    EXPECT_LT(count, 26500);
  }
}

TEST(SvmRandom, SeedRepeatsTheSequence) {
  // Each call seeds the shared generator before drawing, so neither earlier tests nor the order in
  // which the two calls in a comparison run can change the result.
  auto draw = [](unsigned seed) {
    svm_seed_random(seed);
    std::vector<int> v;
    for (int i = 0; i < 20; i++) v.push_back(svm_random());
    return v;
  };
  EXPECT_EQ(draw(7), draw(7));
  EXPECT_NE(draw(7), draw(8));
}

}  // namespace
