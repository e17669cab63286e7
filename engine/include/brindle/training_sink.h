// What a long run tells the one who started it, and the question it asks
// back. The trainer reports its iterations and the KKT precision reached;
// the driver reports the steps of its loops (cross-validation folds, the
// search for C, Optimize runs). Both ask cancel_requested() at every step
// and stop early when it answers true.
//
// The base class writes the engine's console messages (the trainers', and
// the example reader's warnings) to standard output, ignores every report
// and never cancels: that is how a run behaves without a front end, and
// default_sink() is its one instance. The window gives its own (a progress bar
// and a Cancel button), brindle its own (progress on standard error).
// Reports come from the thread that runs the command; an implementation
// that shows them elsewhere passes them on itself.
#ifndef BRINDLE_TRAINING_SINK_H
#define BRINDLE_TRAINING_SINK_H

#include <iostream>

class training_sink {
 public:
  virtual ~training_sink() = default;
  // Where the nu and distribution trainers write their messages: the
  // process's standard output unless a front end takes them.
  virtual std::ostream& console() { return std::cout; }
  // A training at `iteration` of at most `max_iterations`; `precision` is
  // the largest KKT violation at the last check (negative: not measured).
  virtual void training_progress(long /*iteration*/, long /*max_iterations*/,
                                 double /*precision*/) {}
  // Step `step` (from 1) of `steps` of the driver's loop named `what`
  // ("fold", "C", "run").
  virtual void loop_progress(const char* /*what*/, long /*step*/, long /*steps*/) {}
  // True once the user asked to stop.
  virtual bool cancel_requested() { return false; }
};

// The sink of a run without a front end, and where the engine's parts that
// are given no sink (the example reader) write their console messages.
inline training_sink& default_sink() {
  static training_sink sink;
  return sink;
}

#endif
