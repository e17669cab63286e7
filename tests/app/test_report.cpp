// The figures of several runs added up and their means, and the lines of
// each block of figures the driver writes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/report.h"

namespace {

// Checks the sums and means of run figures, how cross-validation merges two sums, and which labels
// each block of figures prints. figures() fills the real-valued fields with consecutive numbers
// from base, so a value read from the wrong field shows up as a wrong number. labels() cuts the
// values off printed text, so blocks are compared by their labels alone. The tests go from plain
// sums to merged results to printed text, where a single result and a mean must give the same
// labels.
svm_result figures(double base, int32_t svs, int32_t bsv) {
  svm_result r;
  r.VCdim = base;
  r.loss = base + 1;
  r.loss_pos = base + 2;
  r.loss_neg = base + 3;
  r.MAE = base + 4;
  r.MSE = base + 5;
  r.pred_loss = base + 6;
  r.accuracy = base + 7;
  r.precision = base + 8;
  r.recall = base + 9;
  r.pred_accuracy = base + 10;
  r.number_svs = svs;
  r.number_bsv = bsv;
  return r;
}

// The label of every line ("Loss", "VCdim <=", ...), up to its value.
std::vector<std::string> labels(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The last ':' or '=' ends the label, so "VCdim <= 1" becomes "VCdim <=". A line with neither
    // gives npos, and npos + 1 wraps to 0, which leaves an empty label.
    const std::size_t end = line.find_last_of(":=");
    result.push_back(line.substr(0, end + 1));
  }
  return result;
}

}  // namespace

TEST(Report, SumsGiveMeansAndWholeSupportVectorCounts) {
  result_sum sum;
  sum += figures(1, 4, 1);
  sum += figures(2, 5, 2);
  EXPECT_EQ(sum.count, 2);
  const svm_result m = sum.mean();
  // The bases are 1 and 2: VCdim is (1 + 2) / 2, loss (2 + 3) / 2, loss_neg (4 + 5) / 2 and recall
  // (10 + 11) / 2.
  EXPECT_DOUBLE_EQ(m.VCdim, 1.5);
  EXPECT_DOUBLE_EQ(m.loss, 2.5);
  EXPECT_DOUBLE_EQ(m.loss_neg, 4.5);
  EXPECT_DOUBLE_EQ(m.recall, 10.5);
  EXPECT_EQ(m.pred_accuracy, 0);  // not summed
  EXPECT_EQ(m.number_svs, 4);     // 9 / 2, rounded down
  EXPECT_EQ(m.number_bsv, 1);
  EXPECT_EQ(result_sum().mean().loss, 0);  // nothing added: no division
}

TEST(Report, CrossValidationTakesCapacityFromTheTrainings) {
  result_sum trained, tested;
  trained += figures(10, 8, 3);
  tested += figures(100, 1, 1);
  const svm_result r = cross_validation_result(trained, tested);
  // Bases 10 and 100 show where a figure comes from: pred_loss 16 is 10 + 6 from the trainings,
  // loss 101 is 100 + 1 from the tests. The support vector counts also come from the trainings.
  EXPECT_EQ(r.VCdim, 10);
  EXPECT_EQ(r.pred_loss, 16);
  EXPECT_EQ(r.number_svs, 8);
  EXPECT_EQ(r.number_bsv, 3);
  EXPECT_EQ(r.loss, 101);
  EXPECT_EQ(r.MSE, 105);
  EXPECT_EQ(r.accuracy, 107);
}

TEST(Report, BlocksHoldTheirLines) {
  struct row {
    figures_block block;
    bool pattern;
    bool sides;  // L+ and L- differ
    // A nonzero count takes the four "predicted" lines out of the search block, as the last two
    // rows show.
    long cross_validation;
    std::vector<std::string> lines;
  };
  const row rows[] = {
      {figures_block::training, false, false, 0,
       {"Loss:", "MAE:", "MSE:", "VCdim:", "Support Vectors :", "Bounded SVs     :"}},
      {figures_block::training, true, true, 0,
       {"Loss:", "  Loss+:", "  Loss-:", "MAE:", "MSE:", "VCdim:", "Accuracy  :", "Precision :",
        "Recall    :", "Support Vectors :", "Bounded SVs     :"}},
      {figures_block::held_out, true, false, 0,
       {"Loss:", "Accuracy  :", "Precision :", "Recall    :"}},
      {figures_block::held_out_mean, false, true, 0,
       {"Loss:", "  Loss+:", "  Loss-:", "MAE:", "MSE:"}},
      {figures_block::search, false, false, 0,
       {"Loss:", "MAE:", "MSE:", "VCdim <=", "Support Vectors :", "Bounded SVs     :"}},
      {figures_block::search, true, false, 0,
       {"Loss:", "predicted Loss:", "MAE:", "MSE:", "VCdim <=", "Accuracy  :", "Precision :",
        "Recall    :", "predicted Accuracy  :", "predicted Precision :", "predicted Recall    :",
        "Support Vectors :", "Bounded SVs     :"}},
      {figures_block::search, true, false, 3,
       {"Loss:", "predicted Loss:", "MAE:", "MSE:", "VCdim <=", "Accuracy  :", "Precision :",
        "Recall    :", "Support Vectors :", "Bounded SVs     :"}},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(static_cast<int>(c.block));
    parameters_c p;
    p.pattern = c.pattern;
    p.Lpos = 1;
    // Lpos stays 1, so 2 here makes the sides differ and brings in the Loss+ and Loss- lines.
    p.Lneg = c.sides ? 2 : 1;
    p.cross_validation = c.cross_validation;
    std::ostringstream one;
    write_figures(one, figures(1, 3, 1), p, c.block);
    EXPECT_EQ(labels(one.str()), c.lines);
    // The mean's block has the same lines.
    result_sum sum;
    sum += figures(1, 3, 1);
    std::ostringstream mean;
    write_mean_figures(mean, sum, p, c.block);
    EXPECT_EQ(labels(mean.str()), c.lines);
  }
}

TEST(Report, MeanBlockGivesFractionalSupportVectors) {
  result_sum sum;
  sum += figures(0, 3, 1);
  sum += figures(0, 4, 2);
  parameters_c p;
  std::ostringstream out;
  write_mean_figures(out, sum, p, figures_block::training);
  const std::string text = out.str();
  // (3 + 4) / 2 keeps its fraction here, while mean() rounds such counts down. The newline in the
  // pattern pins the whole value, so "3.51" would not match.
  EXPECT_NE(text.find("Support Vectors : 3.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Bounded SVs     : 1.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Loss: 1\n"), std::string::npos) << text;
}
