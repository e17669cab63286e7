// Hostile runs: models cut short or not models at all, outputs that would
// replace an input, and settings on which a training never ended. Each row
// is the smallest form of one way in; every run ends in bounded time with a
// clear message or the right result.
#include <unistd.h>

#include <functional>

#include "brindle_fixture.h"

namespace {

const std::string read_error = "*** Error while reading input: ";
const std::string finished = "Orvane: Finished";

std::string two_class() { return data_file("two_class_train.txt"); }

// Whether a line of standard error starts with `box`.
bool boxed(const brindle_result& r, const std::string& box) {
  for (const std::string& line : lines_of(r.err)) {
    if (line.compare(0, box.size(), box) == 0) return true;
  }
  return false;
}

class HostileRuns : public BrindleTest {
 public:
  void SetUp() override {
    BrindleTest::SetUp();
    // Generous: a run that hangs is killed and fails instead of stalling CI.
    run_prefix = "timeout -s KILL 60 ";
  }

  // Trains `name`-svm.txt from `input` with `options` and returns the model.
  std::string learned(const std::string& name, const std::string& input,
                      std::vector<std::string> options) {
    write(name + ".txt", input);
    std::vector<std::string> args = {"learn", name + ".txt", "--seed", "1"};
    args.insert(args.end(), options.begin(), options.end());
    const brindle_result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return read(name + "-svm.txt");
  }
};

// Every place a learned model can be cut: at each line end and in the middle
// of each line. Cut anywhere but exactly before its record (which leaves a
// whole model as older versions wrote it), the model is refused and nothing
// is predicted.
TEST_F(HostileRuns, AModelCutAnywhereIsRefused) {
  struct model_case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    const char* data;
  };
  const model_case cases[] = {
      {"dense, radial", "@parameters\npattern\n@examples\n" + two_class(),
       {"-C", "1", "--kernel", "radial", "--gamma", "0.5"}, "@examples\nformat x\n0.5 0.5\n"},
      // LIBSVM lines give a sparse model whose lines end with y: and a:
      // items: cut within one, the rest read as an example without them.
      {"sparse, dot", "1 1:0.5 2:1\n-1 1:-1 2:-0.5\n1 1:1 2:0.25\n-1 1:-0.75 2:-1\n",
       {"--pattern", "-C", "1"}, "1 1:0.5 2:0.5\n"},
  };
  for (const model_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string model = learned("train", c.input, c.options);
    write("points.txt", c.data);
    const std::size_t record = model.find("# model record");
    ASSERT_NE(record, std::string::npos) << model;
    std::vector<std::size_t> cuts;
    for (std::size_t end = model.find('\n'); end != std::string::npos;
         end = model.find('\n', end + 1)) {
      const std::size_t start = cuts.empty() ? 0 : cuts.back();
      cuts.push_back(start + (end + 1 - start) / 2);
      cuts.push_back(end + 1);
    }
    int refused = 0;
    for (std::size_t cut : cuts) {
      if (cut >= model.size()) continue;
      SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(model.size()) +
                   " characters: ..." + model.substr(cut > 30 ? cut - 30 : 0, cut > 30 ? 30 : cut));
      write("cut-svm.txt", model.substr(0, cut));
      fs::remove(dir / "points-pred.txt");
      const brindle_result r = run({"predict", "cut-svm.txt", "points.txt"});
      ASSERT_TRUE(r.exited);
      if (cut == record) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(boxed(r, "Warning: The model file does not record its kernel")) << r.err;
        continue;
      }
      EXPECT_NE(r.status, 0) << r.err;
      EXPECT_FALSE(exists("points-pred.txt"));
      refused++;
    }
    EXPECT_GT(refused, 20);
  }
}

TEST_F(HostileRuns, WhatIsNoWholeModelIsRefused) {
  struct row {
    const char* name;
    std::function<std::string(HostileRuns&)> model;  // the model file's text
    std::string box;
  };
  auto learned_model = [](HostileRuns& t) {
    return t.learned("train", "@parameters\npattern\n@examples\n" + two_class(), {"-C", "1"});
  };
  const row rows[] = {
      {"a learned model cut after its second line",
       [&](HostileRuns& t) {
         const std::vector<std::string> lines = lines_of(learned_model(t));
         return lines[0] + "\n" + lines[1] + "\n";
       },
       read_error + "The model file holds no examples (model.txt)"},
      {"a LIBSVM data file",
       [](HostileRuns&) { return std::string("1 1:0.5 2:1\n-1 1:-1 2:-0.5\n"); },
       read_error + "The file is no model (or one cut before its model record): its examples "
                    "carry no multipliers (alphas) and it has no model record (model.txt)"},
      {"an input file of this program",
       [](HostileRuns&) { return "@parameters\npattern\n@examples\n" + two_class(); },
       read_error + "The file is no model (or one cut before its model record)"},
      {"a model without a record whose last line was cut",
       [](HostileRuns&) {
         return std::string("dimension 2\nnumber 2\nb 0\nformat yxa\n1 1 1 0.5\n-1 -1 -1 0.");
       },
       read_error + "The model file is incomplete: its last line is cut short (model.txt)"},
      {"a model cut after its record's heading",
       [&](HostileRuns& t) {
         const std::string model = learned_model(t);
         const std::size_t heading = model.find("# model record");
         return model.substr(0, model.find('\n', heading) + 1);
       },
       read_error + "The model file is incomplete: its model record has no end line"},
      {"a model whose record lost its end line",
       [&](HostileRuns& t) {
         const std::string model = learned_model(t);
         return model.substr(0, model.rfind("#model end"));
       },
       read_error + "The model file is incomplete: its model record has no end line"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    write("model.txt", c.model(*this));
    write("points.txt", "@examples\nformat x\n0.5 0.5\n");
    const brindle_result r = run({"predict", "model.txt", "points.txt"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(boxed(r, c.box)) << c.box << "\n" << r.err;
    EXPECT_FALSE(exists("points-pred.txt"));
  }
}

// An output of a command that is one of its inputs, by its name, another
// path, a symbolic or a hard link: refused before anything is written, and
// the input is left as it was.
TEST_F(HostileRuns, AnOutputThatIsAnInputIsRefused) {
  struct row {
    const char* name;
    std::vector<std::string> command;
    std::string box;
    int status;
    std::function<void(HostileRuns&)> prepare = nullptr;
  };
  const std::string refused = "*** ERROR: ";
  const row rows[] = {
      {"predictions into the model", {"predict", "m.txt", "d.txt", "m.txt"},
       refused + "The prediction file m.txt is the model file, which the run would overwrite.", 1},
      {"predictions into the data", {"predict", "m.txt", "d.txt", "d.txt"},
       refused + "The prediction file d.txt is the data file, which the run would overwrite.", 1},
      {"predictions into output.txt", {"predict", "m.txt", "d.txt", "output.txt"},
       refused + "The prediction file output.txt is the messages file, which the run would "
                 "overwrite.",
       1},
      {"predictions into the model by another path", {"predict", "m.txt", "d.txt", "./m.txt"},
       refused + "The prediction file ./m.txt is the model file m.txt,", 1},
      {"predictions into a symbolic link to the model", {"predict", "m.txt", "d.txt", "s.txt"},
       refused + "The prediction file s.txt is the model file m.txt,", 1,
       [](HostileRuns& t) { fs::create_symlink("m.txt", t.dir / "s.txt"); }},
      {"predictions into a hard link to the data", {"predict", "m.txt", "d.txt", "h.txt"},
       refused + "The prediction file h.txt is the data file d.txt,", 1,
       [](HostileRuns& t) { fs::create_hard_link(t.dir / "d.txt", t.dir / "h.txt"); }},
      {"the model is output.txt", {"predict", "output.txt", "d.txt"},
       refused + "The messages file output.txt is the model file,", 1,
       [](HostileRuns& t) { fs::rename(t.dir / "m.txt", t.dir / "output.txt"); }},
      {"the data is kernel.txt", {"predict", "m.txt", "kernel.txt"},
       refused + "The kernel file kernel.txt is the data file,", 1,
       [](HostileRuns& t) { fs::rename(t.dir / "d.txt", t.dir / "kernel.txt"); }},
      {"a second set's predictions into the model",
       {"predict", "m2.txt", "d.txt", "p.txt"},
       refused + "The prediction file p2.txt is the model file m2.txt,", 1,
       [](HostileRuns& t) {
         fs::rename(t.dir / "m.txt", t.dir / "m2.txt");
         fs::create_symlink("m2.txt", t.dir / "p2.txt");
         t.write("d.txt", "@examples\nformat x\n0.5 0.5\n@examples\nformat x\n1 1\n");
       }},
      {"learn from output.txt", {"learn", "output.txt"},
       refused + "The messages file output.txt is the input file,", 255,
       [](HostileRuns& t) { t.write("output.txt", "@parameters\npattern\n@examples\n" + two_class()); }},
      {"predict from kernel.txt", {"predict", "kernel.txt"},
       refused + "The kernel file kernel.txt is the input file,", 255,
       [](HostileRuns& t) { t.write("kernel.txt", "@examples\n1 1 1\n-1 -1 -1\n"); }},
  };
  const std::string model =
      learned("train", "@parameters\npattern\n@examples\n" + two_class(), {"-C", "1"});
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    write("m.txt", model);
    write("d.txt", "@examples\nformat x\n0.5 0.5\n");
    if (c.prepare) c.prepare(*this);
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string& name : files()) before.emplace_back(name, read(name));
    const brindle_result r = run(c.command);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(boxed(r, c.box)) << c.box << "\n" << r.err;
    for (const auto& [name, text] : before) EXPECT_EQ(read(name), text) << name;
    // Nothing new but the messages (a refusal after reading the sets).
    for (const std::string& name : files()) {
      bool known = name == "output.txt" || name == "kernel.txt";
      for (const auto& file : before) known = known || file.first == name;
      EXPECT_TRUE(known) << name;
    }
  }
}

// Settings on which a training never ended (or ended with multipliers that
// are no numbers, reported as success): each stops with its reason, and
// nothing is written as a model.
TEST_F(HostileRuns, TrainingsThatCannotEndStopWithTheirReason) {
  struct row {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    int status;
    std::string box;
  };
  const std::string ended = "*** Program ended because of an error: ";
  const std::string overflow =
      ended + "The kernel's values overflow on the training set: K(x, x) of a training example is ";
  const std::string stopped = ended +
                              "The training stopped at iteration 1: the objective or a multiplier "
                              "is no longer a finite number";
  const std::string constant = "@parameters\npattern\n@examples\n1 1 2\n-1 1 2\n1 1 2\n-1 1 2\n";
  const std::string pattern = "@parameters\npattern\n@examples\n" + two_class();
  // A kernel that is not positive semi-definite: K(x, x) is 0 for these
  // unit vectors, the other values -1e39 and -2e39, beyond single precision.
  auto cancelling = [](const std::string& task) {
    return "@parameters\n" + task + "no_scale\n@kernel\ntype lin_dot\na 1e39\nb -1e39\n"
           "@examples\n1 1 0\n-1 0 1\n1 -1 0\n-1 0 -1\n";
  };
  const std::string three_classes = "@parameters\npattern\n@examples\n1 0 0\n1 0.1 0\n2 1 1\n"
                                    "2 1.1 1\n3 -1 1\n3 -1.1 1\n";
  const std::string nu_title = "*** ERROR: nu is out of range: ";
  const std::string nu_range = nu_title + "nu = ";
  const row rows[] = {
      {"no C, every attribute constant", constant, {}, 255,
       ended + "C cannot be set automatically: the mean of K(x, x) over the training examples is "
               "0, so 1 / mean K(x, x) is no C above 0"},
      {"C given, every attribute constant", constant, {"-C", "1"}, 0, finished},
      {"polynomial degree 90", pattern, {"-C", "1", "--kernel", "polynomial", "--degree", "90"},
       255, overflow},
      {"exponential lambda 1e308", pattern,
       {"-C", "1", "--kernel", "exponential", "--param", "lambda=1e308"}, 255, overflow},
      {"lin_dot a 1e308", pattern, {"-C", "1", "--kernel", "lin_dot", "--param", "a=1e308"}, 255,
       overflow},
      {"polynomial degree 90, three classes", three_classes,
       {"-C", "1", "--kernel", "polynomial", "--degree", "90"}, 255, overflow},
      {"polynomial degree 90, cross-validation", "@parameters\npattern\ncross_validation 3\n"
       "@examples\n" + two_class(),
       {"-C", "1", "--kernel", "polynomial", "--degree", "90"}, 255, overflow},
      {"kernel values beyond single precision off the diagonal", cancelling("pattern\n"),
       {"-C", "1"}, 255, stopped},
      {"the same, regression", cancelling("regression\n"), {"-C", "1"}, 255, stopped},
      {"the same, nu-classification", cancelling("pattern\nnu 0.5\n"), {}, 255, stopped},
      {"the same, nu-regression", cancelling("regression\nnu 0.5\n"), {}, 255, stopped},
      {"the same, distribution estimation", cancelling("distribution\nnu 0.5\n"), {}, 255,
       stopped},
      {"C 1e300 on examples no line separates",
       "@parameters\npattern\n@examples\n1 0 0\n-1 0 0\n1 1 1\n-1 1 1\n1 0.5 0.2\n-1 0.4 0.1\n",
       {"-C", "1e300"}, 255, stopped},
      {"nu 0, classification", "@parameters\npattern\nnu 0\n@examples\n" + two_class(), {}, 255,
       nu_range + "0 cannot be trained: nu is a share of the training examples, above 0 and at "
                  "most 1."},
      {"nu 0, regression", "@parameters\nregression\nnu 0\n@examples\n" + two_class(), {}, 255,
       nu_range + "0 cannot be trained"},
      {"distribution estimation without nu", "@parameters\ndistribution\n@examples\n" + two_class(),
       {}, 255, nu_range + "0 cannot be trained"},
      {"nu 0, cross-validation",
       "@parameters\npattern\nnu 0\ncross_validation 3\n@examples\n" + two_class(), {}, 255,
       nu_range + "0 cannot be trained"},
      {"nu 1.5", "@parameters\nregression\nnu 1.5\n@examples\n" + two_class(), {}, 255,
       nu_range + "1.5 cannot be trained"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    write("data.txt", c.input);
    std::vector<std::string> args = {"learn", "data.txt", "--seed", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const brindle_result r = run(args);
    ASSERT_TRUE(r.exited) << "ended by a signal (or the time limit)";
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(boxed(r, c.box)) << c.box << "\n" << r.err;
    EXPECT_EQ(exists("data-svm.txt"), c.status == 0);
    if (c.status != 0) {
      // The reason is in output.txt too.
      const std::string title = c.box.compare(0, ended.size(), ended) == 0 ? ended : nu_title;
      EXPECT_NE(output().find("*** ERROR: " + c.box.substr(title.size())), std::string::npos)
          << output();
    }
  }
}

// A model applied to examples of another dimension: the predictions are
// made, with a warning that names both dimensions. A sparse set names only
// the attributes it uses: fewer than the model's are no mismatch.
TEST_F(HostileRuns, ExamplesOfAnotherDimensionAreNamed) {
  struct row {
    const char* name;
    const char* data;
    std::string warning;  // "" for none
  };
  const row rows[] = {
      {"dense, one attribute more", "@examples\nformat x\n0.5 0.5 1\n",
       "Warning: The examples of d.txt have dimension 3, the model's have dimension 2: "
       "attributes above 2 were not part of the training"},
      {"dense, one attribute less", "@examples\nformat x\n0.5\n",
       "Warning: The examples of d.txt have dimension 1, the model's have dimension 2: attribute "
       "2 is taken as 0"},
      {"sparse, an index above the model's", "1 1:0.5 3:1\n",
       "Warning: The examples of d.txt have dimension 3, the model's have dimension 2: "
       "attributes above 2 were not part of the training"},
      {"sparse, the first attribute only", "1 1:0.5\n", ""},
      {"dense, the model's dimension", "@examples\nformat x\n0.5 0.5\n", ""},
  };
  const std::string model =
      learned("train", "@parameters\npattern\n@examples\n" + two_class(), {"-C", "1"});
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    write("d.txt", c.data);
    const brindle_result r = run({"predict", "train-svm.txt", "d.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(boxes_of(r.err), (c.warning.empty() ? "" : c.warning + "\n") + finished + "\n");
    EXPECT_TRUE(exists("d-pred.txt"));
    if (!c.warning.empty()) {
      EXPECT_TRUE(has_line(output(), "WARNING: " + c.warning.substr(9))) << output();
    }
  }
}

// The command-line options a whole-run fuzz input's first byte stands for
// (fuzz/fuzz_common.h, fuzz_command_line).
std::vector<std::string> fuzz_options(unsigned char options) {
  std::vector<std::string> args;
  if (options & 1) args.push_back("--pattern");
  if (options & 2) args.push_back("--regression");
  if (options & 4) args.insert(args.end(), {"-C", "1"});
  if (options & 8) args.insert(args.end(), {"--nu", "0.3"});
  if (options & 16) args.insert(args.end(), {"--kernel", "radial", "--gamma", "0.5"});
  if (options & 32) args.insert(args.end(), {"--format", "libsvm"});
  if (options & 64) args.push_back("--values");
  return args;
}

// Every input of the whole-run fuzz corpora (the seeds and each finding
// kept as a reproducer) run as brindle runs it: it ends by itself, with a
// status of its own (0, 1 or 255 for a command, 2 for options it refuses),
// and no sanitizer report.
TEST_F(HostileRuns, EveryWholeRunFuzzInputEnds) {
  int inputs = 0;
  for (const char* harness : {"learn", "predict_model_data"}) {
    const fs::path corpus = fs::path(ORVANE_SOURCE_DIR) / "fuzz/corpus" / harness;
    for (const auto& entry : fs::directory_iterator(corpus)) {
      SCOPED_TRACE(entry.path().string());
      TearDown();
      SetUp();
      const std::string text = read_text(entry.path());
      if (text.empty()) continue;
      std::vector<std::string> args;
      const std::string rest = text.substr(1);
      if (std::string(harness) == "learn") {
        write("input.txt", rest);
        args = {"learn", "input.txt"};
      } else {
        const std::size_t split = rest.find("@@@\n");
        write("model.txt", split == std::string::npos ? rest : rest.substr(0, split));
        write("data.txt", split == std::string::npos ? std::string() : rest.substr(split + 4));
        args = {"predict", "model.txt", "data.txt"};
      }
      for (const std::string& option : fuzz_options(static_cast<unsigned char>(text[0]))) {
        args.push_back(option);
      }
      args.insert(args.end(), {"--seed", "1"});
      const brindle_result r = run(args);
      ASSERT_TRUE(r.exited) << "ended by a signal (or the time limit)";
      EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2 || r.status == 255)
          << r.status << "\n" << r.err;
      inputs++;
    }
  }
  EXPECT_GE(inputs, 12);
}

}  // namespace
