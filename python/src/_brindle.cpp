// orvane._brindle: the engine's public face for Python. A thin layer: the
// estimators (orvane/_svm.py) turn scikit-learn's parameters into the
// settings dictionary read here, and read fitted attributes off the model.
//
// Data arrive as ("dense", X) with X a C-ordered float64 matrix, or as
// ("csr", indptr int64, indices int32, values float64, rows, cols); the
// caller converts, so nothing here copies silently. The face's dataset
// takes its own copy of the values, with the GIL released.
//
// Training runs with the GIL released. The sink asks for the GIL back only
// to call the progress callback (every 64 iterations) and, every 20 ms at
// most, to let Python run its signal handlers: a Ctrl-C (KeyboardInterrupt)
// or an exception raised by the callback stops the training, which the
// engine abandons cleanly, and the exception is raised again from train().
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <brindle/brindle.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

using dense_array = py::array_t<double, py::array::c_style>;

// The arrays of a dataset, kept alive (and so unchanged in place) while
// the engine reads them without the GIL.
struct arrays {
  // Says which fields hold the data: `x` alone when false, the three CSR arrays when true. `rows`
  // and `cols` are set in both cases.
  bool sparse = false;
  dense_array x;
  py::array_t<std::int64_t, py::array::c_style> indptr;
  py::array_t<std::int32_t, py::array::c_style> indices;
  dense_array values;
  long rows = 0, cols = 0;
};

// Checks the element type and the C order, then takes a counted reference to the same array.
// Holding the result therefore keeps the caller's buffer alive. A float32 matrix or one in Fortran
// order raises TypeError.
template <class T>
py::array_t<T, py::array::c_style> exact(const py::handle& h, const char* what) {
  // No conversion: the caller hands over arrays of the right type, so a
  // copy is never made here behind its back.
  if (!py::isinstance<py::array_t<T, py::array::c_style>>(h)) {
    throw py::type_error(std::string(what) + " must be a C-ordered array of " +
                         py::str(py::dtype::of<T>()).cast<std::string>());
  }
  return py::reinterpret_borrow<py::array_t<T, py::array::c_style>>(h);
}

// Needs the GIL, since it reads Python objects and takes references to them. The result must
// outlive the call to to_dataset, which works from bare pointers into these arrays.
arrays read_arrays(const py::tuple& data) {
  arrays a;
  const std::string kind = data[0].cast<std::string>();
  if (kind == "dense") {
    a.x = exact<double>(data[1], "X");
    // Checked before the shape is read, because shape(1) does not exist for a vector.
    if (a.x.ndim() != 2) throw py::value_error("X must have two dimensions");
    a.rows = static_cast<long>(a.x.shape(0));
    a.cols = static_cast<long>(a.x.shape(1));
  } else if (kind == "csr") {
    a.sparse = true;
    a.indptr = exact<std::int64_t>(data[1], "indptr");
    a.indices = exact<std::int32_t>(data[2], "indices");
    a.values = exact<double>(data[3], "values");
    a.rows = data[4].cast<long>();
    a.cols = data[5].cast<long>();
    const long entries = static_cast<long>(a.values.size());
    // With 2 rows and 3 values, indptr must have 3 entries, start at 0 and end at 3, for example
    // 0, 1, 3. The length is compared first, so that at(a.rows) is the last entry when it is
    // reached.
    if (static_cast<long>(a.indptr.size()) != a.rows + 1 ||
        static_cast<long>(a.indices.size()) != entries || a.indptr.at(0) != 0 ||
        a.indptr.at(a.rows) != entries) {
      throw py::value_error("The CSR arrays do not describe the given number of rows");
    }
  } else {
    throw py::value_error("Unknown data layout: " + kind);
  }
  return a;
}

// The face's dataset of the arrays (a copy), made without the GIL.
brindle::dataset to_dataset(const arrays& a, const double* y) {
  // Covers the building of the returned dataset too: the GIL is taken back only after the return
  // value exists. Nothing below may touch a Python object or a reference count; data() only reads
  // a pointer. `y` is null when there are no labels, as in the prediction methods.
  const py::gil_scoped_release unlocked;
  if (a.sparse) {
    return brindle::dataset::csr(a.indptr.data(), a.indices.data(), a.values.data(), a.rows,
                                 a.cols, y);
  }
  return brindle::dataset::dense(a.x.data(), a.rows, a.cols, y);
}

// The inverse of task_name: the five names must agree in both, so a new task needs a line in each.
brindle::task task_named(const std::string& name) {
  if (name == "classification") return brindle::task::classification;
  if (name == "regression") return brindle::task::regression;
  if (name == "nu_classification") return brindle::task::nu_classification;
  if (name == "nu_regression") return brindle::task::nu_regression;
  if (name == "distribution") return brindle::task::distribution;
  throw py::value_error("Unknown task: " + name);
}

const char* task_name(brindle::task t) {
  switch (t) {
    case brindle::task::classification: return "classification";
    case brindle::task::regression: return "regression";
    case brindle::task::nu_classification: return "nu_classification";
    case brindle::task::nu_regression: return "nu_regression";
    case brindle::task::distribution: return "distribution";
  }
  // Reached only by a value outside the cases above; Python then sees an empty `kind`.
  return "";
}

// {"name": ..., "parameters": [(key, value), ...], "parts": [...],
//  "first": ..., "last": ..., "definition": ...}
brindle::kernel_spec kernel_from(const py::dict& d) {
  // A key that is absent leaves the default of kernel_spec in place. Keys not looked up here are
  // passed over, unlike in settings_from, which refuses them.
  brindle::kernel_spec k;
  if (d.contains("definition")) k.definition = d["definition"].cast<std::string>();
  if (d.contains("name")) k.name = d["name"].cast<std::string>();
  if (d.contains("parameters")) {
    k.parameters = d["parameters"].cast<std::vector<std::pair<std::string, double>>>();
  }
  if (d.contains("parts")) {
    // Each part is a dictionary of the same form, read by the same function, so kernels can nest
    // and parts keep their order. A kernel with two parts, one of which has two of its own, takes
    // five calls in all.
    for (const py::handle part : d["parts"]) k.parts.push_back(kernel_from(part.cast<py::dict>()));
  }
  if (d.contains("first")) k.first = d["first"].cast<long>();
  if (d.contains("last")) k.last = d["last"].cast<long>();
  return k;
}

brindle::settings settings_from(const py::dict& d) {
  // Starts from the engine's defaults and overwrites only what the dictionary names. Each key sets
  // its own field, so their order does not matter. A value of the wrong type fails in its cast.
  brindle::settings s;
  for (const auto& [key_handle, value] : d) {
    const std::string key = key_handle.cast<std::string>();
    if (key == "task") {
      s.task = task_named(value.cast<std::string>());
    } else if (key == "C") {
      s.C = value.cast<double>();
    } else if (key == "epsilon") {
      s.epsilon = value.cast<double>();
    } else if (key == "nu") {
      s.nu = value.cast<double>();
    } else if (key == "L_positive") {
      s.L_positive = value.cast<double>();
    } else if (key == "L_negative") {
      s.L_negative = value.cast<double>();
    } else if (key == "class_weights") {
      // Arrives as a sequence of pairs of numbers, not as a dictionary.
      s.class_weights = value.cast<std::vector<std::pair<double, double>>>();
    } else if (key == "kernel") {
      s.kernel = kernel_from(value.cast<py::dict>());
    } else if (key == "tolerance") {
      s.tolerance = value.cast<double>();
    } else if (key == "cache_mb") {
      s.cache_mb = value.cast<int>();
    } else if (key == "scale") {
      s.scale = value.cast<bool>();
    } else if (key == "shrinking") {
      s.shrinking = value.cast<bool>();
    } else if (key == "max_iterations") {
      s.max_iterations = value.cast<long>();
    } else if (key == "working_set_size") {
      s.working_set_size = value.cast<int>();
    } else if (key == "seed") {
      // A seed that is negative or above 4294967295 fails the cast instead of wrapping round.
      s.seed = value.cast<std::uint32_t>();
    } else if (key == "probability") {
      s.probability = value.cast<bool>();
    } else {
      // Refused so that a misspelt key does not train silently with the default.
      throw py::value_error("Unknown setting: " + key);
    }
  }
  return s;
}

// Progress and cancellation between the engine and Python.
class python_sink : public training_sink {
 public:
  // Keeps a reference to the callback, so the sink must be made and destroyed with the GIL held.
  // The log is held by reference and must outlive the sink.
  python_sink(py::object callback, std::ostream& log) : callback_(std::move(callback)), log_(log) {}

  // The nu and distribution trainers' messages join the log.
  std::ostream& console() override { return log_; }

  void training_progress(long iteration, long max_iterations, double precision) override {
    // Each machine's training starts at iteration 0.
    if (iteration == 0) machine_++;
    // Runs without the GIL: is_none only compares a pointer. Once something has stopped the
    // training, the callback is not called again.
    if (callback_.is_none() || stop_) return;
    const py::gil_scoped_acquire locked;
    try {
      // The result is judged by its Python truth value, so a callback that returns nothing (None)
      // lets the training go on. The call and the truth test are both inside the try, as either
      // may raise.
      if (py::bool_(callback_(machine_, iteration, max_iterations, precision))) {
        stop_ = true;
        asked_ = true;
      }
    } catch (py::error_already_set& e) {
      // Kept rather than thrown, so that no Python exception unwinds through the engine. The
      // engine learns of the stop from cancel_requested, and raise_if_stopped throws the error
      // afterwards.
      error_ = std::move(e);
      stop_ = true;
    }
  }

  bool cancel_requested() override {
    if (stop_) return true;
    const auto now = std::chrono::steady_clock::now();
    // The clock is read before the GIL is asked for, so frequent calls stay cheap. Calls 5 and 19
    // ms after a check return false at once; one at 20 ms checks again.
    if (now - last_check_ < std::chrono::milliseconds(20)) return false;
    last_check_ = now;
    const py::gil_scoped_acquire locked;
    // Runs the handlers of the signals that came in (on the main thread;
    // elsewhere it does nothing): Ctrl-C raises KeyboardInterrupt here.
    if (PyErr_CheckSignals() != 0) {
      // The constructor takes over the pending Python error and clears it, so this must directly
      // follow the failed check, with the GIL still held.
      error_ = py::error_already_set();
      stop_ = true;
    }
    return stop_;
  }

  // With the GIL held, after the training: raises what stopped it.
  void raise_if_stopped() {
    // At most one of the two is set, because `stop_` shuts off both the callback and the signal
    // check after the first stop.
    if (error_) throw *error_;
    if (asked_) throw cancelled_error("The progress callback cancelled the training");
  }

  // A type of its own, so that the module's translator can turn it into Cancelled rather than a
  // plain RuntimeError.
  struct cancelled_error : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

 private:
  py::object callback_;
  std::ostream& log_;
  // One below the first number: the first machine's iteration 0 makes it 0, which is what the
  // callback is given.
  long machine_ = -1;
  bool stop_ = false;
  bool asked_ = false;
  // Optional because error_already_set has no empty state: making one requires a pending Python
  // error.
  std::optional<py::error_already_set> error_;
  std::chrono::steady_clock::time_point last_check_{};
};

// Allocates a NumPy array, so the GIL must be held.
py::array_t<double> vector_array(const std::vector<double>& v) {
  py::array_t<double> out(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), out.mutable_data());
  return out;
}

// The width is passed in rather than taken from the first row, so that no rows still give an array
// of shape (0, cols).
py::array_t<double> matrix_array(const std::vector<std::vector<double>>& rows, long cols) {
  py::array_t<double> out({static_cast<py::ssize_t>(rows.size()), static_cast<py::ssize_t>(cols)});
  double* o = out.mutable_data();
  for (const std::vector<double>& row : rows) {
    // Checked before the copy: `o` runs through a buffer of exactly rows times cols values, and a
    // longer row could write past its end.
    if (static_cast<long>(row.size()) != cols) throw std::logic_error("ragged decision values");
    o = std::copy(row.begin(), row.end(), o);
  }
  return out;
}

struct python_model {
  brindle::model m;

  // The width of the decision values: one column per pair of classes, so 4 classes give 4 * 3 / 2
  // = 6. Two classes, or a model with fewer, give 1. It must match the rows the engine returns, or
  // matrix_array throws.
  long columns() const {
    const long k = static_cast<long>(m.classes().size());
    return k > 2 ? k * (k - 1) / 2 : 1;
  }

  py::array_t<double> decision_values(const py::tuple& data) const {
    const arrays a = read_arrays(data);
    const brindle::dataset d = to_dataset(a, nullptr);
    // Declared outside the block so that the values outlive it. The block's end takes the GIL
    // back, which matrix_array needs.
    std::vector<std::vector<double>> values;
    {
      const py::gil_scoped_release unlocked;
      values = m.decision_values(d);
    }
    return matrix_array(values, columns());
  }

  // The same path as decision_values, ending in a vector instead of a matrix.
  py::array_t<double> predict(const py::tuple& data) const {
    const arrays a = read_arrays(data);
    const brindle::dataset d = to_dataset(a, nullptr);
    std::vector<double> values;
    {
      const py::gil_scoped_release unlocked;
      values = m.predict(d);
    }
    return vector_array(values);
  }

  // One row per example, one column per class (in the model's order).
  py::array_t<double> probabilities(const py::tuple& data) const {
    const arrays a = read_arrays(data);
    const brindle::dataset d = to_dataset(a, nullptr);
    std::vector<std::vector<double>> values;
    {
      const py::gil_scoped_release unlocked;
      values = m.probabilities(d);
    }
    // The width here is the number of classes, not columns(): 4 classes give 4 columns, against 6
    // decision values.
    return matrix_array(values, static_cast<long>(m.classes().size()));
  }

  // [(negative label, positive label, examples, alphas, b), ...]
  py::list machines() const {
    py::list out;
    for (const brindle::model::machine& mm : m.machines()) {
      // Copied element by element into int64, so Python sees one type whatever integer the engine
      // uses.
      py::array_t<std::int64_t> examples(static_cast<py::ssize_t>(mm.examples.size()));
      std::copy(mm.examples.begin(), mm.examples.end(), examples.mutable_data());
      out.append(py::make_tuple(mm.negative_label, mm.positive_label, examples,
                                vector_array(mm.alphas), mm.b));
    }
    return out;
  }

  // The model's rows of attributes as CSR arrays (indptr, indices, values).
  py::tuple rows() const {
    const auto rows = m.support_vector_rows();
    // Starts with 0 and then gets the running number of entries after each row. Rows with 2, 0 and
    // 3 entries give 0, 2, 2, 5.
    std::vector<std::int64_t> indptr{0};
    // These are int64, while read_arrays takes int32 indices, so a caller must convert them before
    // passing the rows back in.
    std::vector<std::int64_t> indices;
    std::vector<double> values;
    for (const auto& row : rows) {
      for (const auto& [index, value] : row) {
        indices.push_back(index);
        values.push_back(value);
      }
      indptr.push_back(static_cast<std::int64_t>(indices.size()));
    }
    auto as_array = [](const auto& v) {
      using T = typename std::decay_t<decltype(v)>::value_type;
      py::array_t<T> out(static_cast<py::ssize_t>(v.size()));
      std::copy(v.begin(), v.end(), out.mutable_data());
      return out;
    };
    return py::make_tuple(as_array(indptr), as_array(indices), as_array(values));
  }
};

python_model train(const py::tuple& data, const dense_array& y, const py::dict& settings,
                   const py::object& callback, std::uint64_t task, bool keep_log, std::string* log_out) {
  // Settings are read before the data, so a bad dictionary fails before any array is copied.
  const brindle::settings s = settings_from(settings);
  const arrays a = read_arrays(data);
  // to_dataset gets only a pointer for `y`, so its length has to be settled here.
  if (y.ndim() != 1 || static_cast<long>(y.shape(0)) != a.rows) {
    throw py::value_error("y must hold one label per row of X");
  }
  const brindle::dataset d = to_dataset(a, y.data());
  std::ostringstream log;
  // A stream without a buffer drops whatever is written to it, so the engine can log
  // unconditionally.
  std::ostream quiet(nullptr);
  std::ostream& messages = keep_log ? static_cast<std::ostream&>(log) : quiet;
  python_sink sink(callback, messages);
  // The context holds plain pointers to the stream and the sink, which are declared earlier and so
  // outlive it.
  brindle::context c;
  c.log = &messages;
  c.sink = &sink;
  c.task = task;
  python_model out;
  std::optional<brindle::error> failure;
  {
    const py::gil_scoped_release unlocked;
    try {
      out.m = brindle::train(d, s, c);
    } catch (const brindle::error& e) {
      // Set aside instead of leaving the function, so that the sink can speak first.
      failure = e;
    }
  }
  // Comes before the engine's own failure: if a stopped training ends in an engine error, Python
  // still gets the KeyboardInterrupt or the callback's exception that caused it.
  sink.raise_if_stopped();
  if (failure) throw *failure;
  // Filled only when the training succeeds, and empty unless `keep_log` was set.
  if (log_out) *log_out = log.str();
  return out;
}

}  // namespace

PYBIND11_MODULE(_brindle, mod) {
  mod.doc() = "The Brindle engine's public face (brindle/brindle.h) for the orvane package.";
  // Static because the translator below captures nothing yet uses both after this function has
  // returned. In Python, EngineError is caught as a ValueError and Cancelled as a RuntimeError.
  static py::exception<brindle::error> engine_error(mod, "EngineError", PyExc_ValueError);
  static py::exception<python_sink::cancelled_error> cancelled(mod, "Cancelled", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // Rethrown to find its type. An exception that neither handler matches leaves the lambda,
      // and pybind11 passes it to the next translator.
      if (p) std::rethrow_exception(p);
    } catch (const python_sink::cancelled_error& e) {
      cancelled(e.what());
    } catch (const brindle::error& e) {
      engine_error(e.what());
    }
  });

  // No constructor is bound: Python gets a Model from train or from from_text.
  py::class_<python_model>(mod, "Model")
      .def_property_readonly("kind", [](const python_model& p) { return task_name(p.m.kind()); })
      .def_property_readonly("classes", [](const python_model& p) { return vector_array(p.m.classes()); })
      .def_property_readonly("dimension", [](const python_model& p) { return p.m.dimension(); })
      .def_property_readonly("support_vectors", [](const python_model& p) { return p.m.support_vectors(); })
      .def_property_readonly("iterations", [](const python_model& p) { return p.m.iterations(); })
      .def_property_readonly("kernel_evaluations",
                             [](const python_model& p) { return p.m.kernel_evaluations(); })
      .def("decision_values", &python_model::decision_values, py::arg("data"))
      .def("predict", &python_model::predict, py::arg("data"))
      .def("probabilities", &python_model::probabilities, py::arg("data"))
      .def("has_probabilities", [](const python_model& p) { return p.m.has_probabilities(); })
      .def("machines", &python_model::machines)
      .def("rows", &python_model::rows)
      .def("to_text", [](const python_model& p) {
        // Built as a C++ string without the GIL; pybind11 makes the Python text from it after the
        // lambda returns.
        std::string text;
        {
          const py::gil_scoped_release unlocked;
          text = p.m.to_text();
        }
        return text;
      })
      .def_static("from_text", [](const std::string& text) {
        python_model p;
        {
          // `text` is already a C++ copy of the Python string, so it can be parsed without the
          // GIL.
          const py::gil_scoped_release unlocked;
          p.m = brindle::model::from_text(text);
        }
        return p;
      });

  // Turns the log's out-parameter into the second item of a tuple. `y` is marked noconvert, so
  // labels of another type, such as integers, raise TypeError instead of being converted.
  mod.def(
      "train",
      [](const py::tuple& data, const dense_array& y, const py::dict& settings,
         const py::object& callback, std::uint64_t task, bool keep_log) {
        std::string log;
        python_model m = train(data, y, settings, callback, task, keep_log, &log);
        return py::make_tuple(std::move(m), log);
      },
      py::arg("data"), py::arg("y").noconvert(), py::arg("settings"), py::arg("callback") = py::none(),
      py::arg("task") = 0, py::arg("keep_log") = false,
      "Trains a model; returns (model, log). The GIL is released while it trains.");
  // An unknown key or a value of the wrong type raises in settings_from, before the check; only
  // what the engine finds wrong comes back as text.
  mod.def("check", [](const py::dict& settings) { return brindle::check(settings_from(settings)); },
          "An empty text when the settings can be used, else what is wrong with them.");
  mod.def("set_threads", &brindle::set_threads, py::arg("n"),
          "The number of threads of the engine's pool (0: the processors).");
  mod.def("version", &brindle::version);
}
