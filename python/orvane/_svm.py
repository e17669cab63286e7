"""scikit-learn's five SVM estimators over the Brindle engine.

Each fit turns the estimator's parameters into the engine's settings,
trains through orvane._brindle with the GIL released, and reads the
fitted attributes off the model in scikit-learn's layout:

- two classes: one machine, positive for classes_[1]; dual_coef_ and
  intercept_ as they are (the engine's machine is positive for the larger
  label too);
- more classes: one-vs-one machines (0,1), (0,2), ... whose decision values
  are positive for the first class of the pair (LIBSVM's sign, which
  scikit-learn keeps), so the engine's values, multipliers and thresholds
  change sign; dual_coef_ holds, for a support vector of class c, its
  multiplier in the machine of (c, o) in row o (o < c) or o - 1 (o > c);
- support_ lists the support vectors class by class, each class's in the
  order of the training set.

The engine's tasks and scikit-learn's estimators mean the same things with
these conversions: nu-regression's bound is C / n in the engine, so its C
is scikit-learn's C times the number of examples; the engine's one-class
multipliers are LIBSVM's divided by n (their bound is set to 1 / n), and
its nu-classification solution is LIBSVM's undivided one divided by n, so
each machine's values, multipliers and threshold are scaled back (by n;
by 1 / r, r the machine's margin, as LIBSVM divides its nu-SVC solution).
Where a machine's multipliers all rest at a bound, the threshold is the
middle of the optimal ones, as LIBSVM takes it.
"""

import functools
import numbers
import os
import tempfile
import threading
import warnings
from collections import namedtuple

import numpy as np
import scipy.sparse as sp
from sklearn.base import BaseEstimator, ClassifierMixin, OutlierMixin, RegressorMixin
from sklearn.exceptions import ConvergenceWarning
from sklearn.utils import check_random_state, compute_class_weight
from sklearn.utils.metaestimators import available_if
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _brindle, _kernels

Progress = namedtuple("Progress", "machine machines iteration max_iterations precision")
Progress.__doc__ = """A training's progress as the callback sees it: machine (from 0) of
machines (one-vs-one trains one per pair of classes), the iteration of that
machine's training, its limit, and the largest violation of the optimality
conditions at the last check (negative: not measured)."""

Cancelled = _brindle.Cancelled
EngineError = _brindle.EngineError

# The first line of a model text written by save_model for classes that are
# not numbers: the engine's model speaks their positions 0, 1, ...
_CLASSES_LINE = "# orvane classes "
# And the factors from the engine's decision values to scikit-learn's, one
# per machine, where they are not 1 (nu-classification, one-class).
_SCALES_LINE = "# orvane scales "

# ---------------------------------------------------------------------------
# The engine's thread pool is one per process; changing its size replaces
# it, which must not happen under a training or a prediction. So the size
# changes only when nothing uses the pool; fits that overlap share the size
# the first of them set (results do not depend on it).

_pool_lock = threading.Lock()
_pool_users = 0
_pool_threads = None


def _cores():
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return os.cpu_count() or 1


def _threads_for(n_jobs):
    if n_jobs is None:
        text = os.environ.get("BRINDLE_THREADS", "")
        if text.isdigit() and int(text) > 0:
            return int(text)
        n_jobs = -1
    if n_jobs < 0:
        return max(1, _cores() + 1 + n_jobs)
    return n_jobs


class _engine_threads:
    """Holds the engine's pool (of n_jobs threads, when nothing else uses it)
    for a training or a prediction; resize=False uses it as it is."""

    def __init__(self, n_jobs, resize=True):
        self.n = _threads_for(n_jobs) if resize else None

    def __enter__(self):
        global _pool_users, _pool_threads
        with _pool_lock:
            if _pool_users == 0 and self.n is not None and self.n != _pool_threads:
                _brindle.set_threads(self.n)
                _pool_threads = self.n
            _pool_users += 1

    def __exit__(self, *exc):
        global _pool_users
        with _pool_lock:
            _pool_users -= 1


# ---------------------------------------------------------------------------
# Data


def _engine_data(X):
    """X as the arrays the engine reads: C-ordered float64 rows, or CSR with
    int64 row pointers, int32 column indices and float64 values. Copies only
    what does not have that layout already."""
    if sp.issparse(X):
        X = X.tocsr()
        if not X.has_canonical_format:
            X = X.copy()
            X.sum_duplicates()
        if X.shape[1] > np.iinfo(np.int32).max:
            raise ValueError("The engine takes at most 2**31 - 1 attributes")
        return ("csr", X.indptr.astype(np.int64, copy=False),
                X.indices.astype(np.int32, copy=False),
                np.ascontiguousarray(X.data, dtype=np.float64), X.shape[0], X.shape[1])
    return ("dense", np.ascontiguousarray(X, dtype=np.float64))


def _square_factor(K):
    """Rows F with F F' = K for a symmetric positive semi-definite K (its
    eigenvectors scaled by the roots of the eigenvalues): a precomputed
    Gram matrix becomes examples for the engine's dot kernel."""
    K = np.asarray(K, dtype=np.float64)
    if not np.allclose(K, K.T, rtol=1e-10, atol=1e-12 * max(1.0, np.abs(K).max())):
        raise ValueError("A precomputed kernel matrix for fit must be symmetric")
    values, vectors = np.linalg.eigh((K + K.T) / 2)
    top = max(values[-1], 0.0)
    if values[0] < -1e-8 * max(top, 1.0):
        warnings.warn("The precomputed kernel matrix is not positive semi-definite (eigenvalue "
                      "%.3g); its negative part is left out" % values[0], RuntimeWarning)
    keep = values > 1e-13 * max(top, 1.0)
    return np.ascontiguousarray(vectors[:, keep] * np.sqrt(values[keep]))


def _gamma_value(gamma, X):
    if isinstance(gamma, str):
        if gamma == "auto":
            return 1.0 / X.shape[1]
        if gamma == "scale":
            if sp.issparse(X):
                variance = X.multiply(X).mean() - X.mean() ** 2
            else:
                variance = X.var()
            return 1.0 / (X.shape[1] * variance) if variance != 0 else 1.0
        raise ValueError("gamma must be 'scale', 'auto' or a number, not %r" % (gamma,))
    if isinstance(gamma, bool) or not isinstance(gamma, numbers.Real) or not gamma >= 0:
        raise ValueError("gamma must be 'scale', 'auto' or a number of 0 or more, not %r" % (gamma,))
    return float(gamma)


def _seed(random_state):
    if random_state is None:
        return 1
    if isinstance(random_state, numbers.Integral) and not isinstance(random_state, bool):
        return int(random_state) % (2 ** 32)
    return int(check_random_state(random_state).randint(1, 2 ** 31 - 1))


def _check_number(name, value, low=None, high=None, low_open=False, integral=False):
    kind = numbers.Integral if integral else numbers.Real
    if isinstance(value, bool) or not isinstance(value, kind):
        raise TypeError("%s must be %s, not %r" % (name, "a whole number" if integral else "a number",
                                                   value))
    if low is not None and (value < low or (low_open and value == low)):
        raise ValueError("%s must be %s %s, not %r" % (name, "above" if low_open else "at least",
                                                       low, value))
    if high is not None and value > high:
        raise ValueError("%s must be at most %s, not %r" % (name, high, value))


def _restoring(fit):
    """A fit that fails (a bad parameter, a cancel, Ctrl-C) leaves the
    estimator as it was: fitted with its former model, or not fitted."""

    @functools.wraps(fit)
    def guarded(self, *args, **kwargs):
        before = dict(self.__dict__)
        try:
            return fit(self, *args, **kwargs)
        except BaseException:
            self.__dict__.clear()
            self.__dict__.update(before)
            raise

    return guarded


# ---------------------------------------------------------------------------
# The estimators' common part


class _BaseSVM(BaseEstimator):
    """Parameters, fit and prediction shared by the five estimators."""

    _task = None

    def _more_tags(self):
        return {"pairwise": self.kernel == "precomputed"}

    # -- parameters

    def _check_parameters(self):
        _check_number("tol", self.tol, 0, low_open=True)
        _check_number("cache_size", self.cache_size, 0, low_open=True)
        _check_number("max_iter", self.max_iter, integral=True)
        _check_number("coef0", self.coef0)
        if self.n_jobs is not None:
            _check_number("n_jobs", self.n_jobs, integral=True)
            if self.n_jobs == 0:
                raise ValueError("n_jobs must not be 0 (None or -1: every core)")
        if self.callback is not None and not callable(self.callback):
            raise TypeError("callback must be callable or None")
        kernel = self.kernel
        if callable(kernel):
            raise ValueError("A callable kernel is not supported: give its Gram matrix with "
                             "kernel='precomputed'")
        if not isinstance(kernel, (str, dict)):
            raise ValueError("kernel must be a name, a structured value (a dict) or a "
                             "definition text, not %r" % (kernel,))

    def _settings(self, X, n):
        gamma = _gamma_value(self.gamma, X)
        self._gamma = gamma
        if self.kernel == "precomputed":
            kernel = {"name": "dot"}
        else:
            kernel = _kernels.engine_kernel(self.kernel, gamma, self.degree, float(self.coef0), X.shape[1])
        settings = {
            "task": self._task,
            "kernel": kernel,
            "tolerance": float(self.tol),
            "cache_mb": max(1, int(round(self.cache_size))),
            "shrinking": bool(self.shrinking),
            "max_iterations": int(self.max_iter) if self.max_iter > 0 else 2 ** 31 - 1,
            "seed": _seed(getattr(self, "random_state", None)),
        }
        problem = _brindle.check(settings)
        if problem:
            raise ValueError(problem)
        return settings

    # -- fit

    def _train(self, X, y, settings):
        """Trains on X (validated) and float labels y; returns the model,
        each machine's iterations and the examples as the engine had them."""
        if self.kernel == "precomputed":
            if X.shape[0] != X.shape[1]:
                raise ValueError("X should be a square kernel matrix")
            X = _square_factor(X.toarray() if sp.issparse(X) else X)
        callback = None
        if self.callback is not None:
            user = self.callback
            machines = self._machines_expected()

            def callback(machine, iteration, max_iterations, precision):
                return user(Progress(machine, machines, iteration, max_iterations, precision))

        data = _engine_data(X)
        # (The caller holds the engine's threads, _engine_threads, for the
        # training and what it asks of the model afterwards.)
        model, log = _brindle.train(data, np.ascontiguousarray(y, dtype=np.float64), settings,
                                    callback, 0, bool(self.verbose))
        if self.verbose:
            print(log, end="")
        return model, model.iterations, data

    def _machines_expected(self):
        return 1

    def _adopt(self, text):
        """Makes the model of `text` this estimator's. The model is the one
        its text reads back as (the text's numbers read back to within a
        unit in the last place, not always to the same bits), and the text
        is kept: a pickled or saved estimator then predicts exactly as this
        one, and so does `brindle predict` with the saved file."""
        self._model_text = text
        self._model = _brindle.Model.from_text(text)

    def _finish_fit(self, text, iterations, X):
        self._adopt(text)
        self.fit_status_ = 0
        self.shape_fit_ = X.shape
        iterations = np.asarray(iterations, dtype=np.int32)
        if self.max_iter > 0 and np.any(iterations >= self.max_iter):
            warnings.warn("Solver terminated early (max_iter=%d). Consider pre-processing your "
                          "data with StandardScaler or MinMaxScaler." % self.max_iter,
                          ConvergenceWarning)
        self._read_machines(self._model)
        self.support_vectors_ = self._support_rows(X)
        return iterations

    def _support_rows(self, X):
        if self.kernel == "precomputed":
            return np.empty((0, 0))
        return X[self.support_]

    # -- prediction

    def _values(self, X):
        """The engine's decision values of X (validated), one column per
        machine, in the engine's signs, or None for a precomputed kernel."""
        if self.kernel == "precomputed":
            if X.shape[1] != self.shape_fit_[0]:
                raise ValueError("X.shape[1] = %d should be equal to %d, the number of samples "
                                 "at training time" % (X.shape[1], self.shape_fit_[0]))
            return None
        with _engine_threads(self.n_jobs):
            return self._model.decision_values(_engine_data(X))

    def _validate_for_prediction(self, X):
        check_is_fitted(self)
        return self._validate_data(X, accept_sparse="csr", dtype=np.float64, order="C",
                                   accept_large_sparse=True, reset=False)

    def _kernel_columns(self, X):
        """For a precomputed kernel: the columns of the support vectors."""
        K = X.toarray() if sp.issparse(X) else X
        return K[:, self.support_]

    # -- the model text

    def save_model(self, path):
        """Writes the model in the engine's model text: the file that
        `brindle predict MODEL DATA` reads (and orvane.load_model). The file
        is written whole or not at all."""
        check_is_fitted(self)
        if self.kernel == "precomputed":
            raise ValueError("A model of a precomputed kernel cannot be saved as a model text: "
                             "its support vectors are rows of a factor of the training Gram "
                             "matrix (pickle the estimator instead)")
        text = self._model_text
        classes = getattr(self, "classes_", None)
        if classes is not None and not _numeric(classes):
            text = _CLASSES_LINE + " ".join(_quote(c) for c in classes) + "\n" + text
        scales = getattr(self, "_scales", None)
        scales = np.atleast_1d(scales if scales is not None else getattr(self, "_scale", 1.0))
        if np.any(scales != 1):
            text = _SCALES_LINE + " ".join(repr(float(f)) for f in scales) + "\n" + text
        folder = os.path.dirname(os.path.abspath(path))
        handle, temporary = tempfile.mkstemp(dir=folder, prefix=".orvane-", suffix=".tmp")
        try:
            with os.fdopen(handle, "w", encoding="utf-8") as out:
                out.write(text)
            os.replace(temporary, path)
        except BaseException:
            if os.path.exists(temporary):
                os.unlink(temporary)
            raise

    def __getstate__(self):
        state = dict(self.__dict__)
        state.pop("_model", None)
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
        if "_model_text" in state:
            self._model = _brindle.Model.from_text(state["_model_text"])

    @property
    def kernel_evaluations_(self):
        """Kernel values the training computed (a measure of its work)."""
        check_is_fitted(self)
        return self._model.kernel_evaluations


def _numeric(classes):
    return classes.dtype.kind in "biuf"


def _quote(label):
    text = str(label)
    if any(c.isspace() for c in text) or "\\" in text:
        text = text.encode("unicode_escape").decode("ascii").replace(" ", "\\x20")
    return text


# ---------------------------------------------------------------------------
# Classification


class _BaseClassifier(ClassifierMixin, _BaseSVM):
    _task = "classification"

    @_restoring
    def fit(self, X, y):
        """Fits the machine(s) on X (dense or sparse) and the classes y."""
        self._check_parameters()
        if self.decision_function_shape not in ("ovr", "ovo"):
            raise ValueError("decision_function_shape must be 'ovr' or 'ovo', not %r"
                             % (self.decision_function_shape,))
        X, y = self._validate_data(X, y, accept_sparse="csr", dtype=np.float64, order="C",
                                   accept_large_sparse=True)
        check_classification_targets(y)
        classes, codes = np.unique(y, return_inverse=True)
        if len(classes) < 2:
            raise ValueError("The number of classes has to be greater than one; got %d class"
                             % len(classes))
        weights = compute_class_weight(self.class_weight, classes=classes, y=y)
        settings = self._settings(X, X.shape[0])
        self._fill_task_settings(settings, X.shape[0])
        # Probability outputs: a sigmoid per machine on 5-fold cross-validated
        # decision values, coupled for more than two classes (the engine's).
        settings["probability"] = bool(self.probability)
        # The engine's classes are the labels in ascending order, as
        # classes_; labels that are not numbers train as their positions.
        engine_labels = classes.astype(np.float64) if _numeric(classes) else np.arange(
            len(classes), dtype=np.float64)
        settings["class_weights"] = self._class_weights(engine_labels, weights)
        self._check_settings(settings)
        self._classes_to_fit = len(classes)
        with _engine_threads(self.n_jobs):
            model, iterations, data = self._train(X, engine_labels[codes], settings)
            thresholds, self._scales = self._fit_thresholds_and_scales(model, data, codes,
                                                                       weights)
        text = _set_thresholds(model.to_text(), thresholds)
        self.classes_ = classes
        self.class_weight_ = weights
        self._train_codes = codes
        try:
            self.n_iter_ = self._finish_fit(text, iterations, X)
        finally:
            del self._train_codes
        return self

    def _fill_task_settings(self, settings, n):
        settings["C"] = float(self.C)

    def _class_weights(self, engine_labels, weights):
        return [(float(l), float(w)) for l, w in zip(engine_labels, weights) if w != 1]

    def _check_settings(self, settings):
        problem = _brindle.check(settings)
        if problem:
            raise ValueError(problem)

    def _machines_expected(self):
        k = self._classes_to_fit
        return k * (k - 1) // 2

    def _read_machines(self, model):
        """support_, n_support_, dual_coef_ and intercept_ from the model's
        machines, in scikit-learn's layout and signs."""
        machines = model.machines()
        k = len(model.classes)
        codes = getattr(self, "_train_codes", None)
        union = np.unique(np.concatenate([m[2] for m in machines])) if machines else np.array([], int)
        if codes is None:
            # A model read from its text: each support vector's class from
            # the machines it is in (the -1 side is the pair's first class).
            codes = np.full(union.max() + 1 if len(union) else 0, -1, dtype=np.int64)
            for (low, high, examples, alphas, b), (a, c) in zip(machines, _pairs(k)):
                codes[examples[alphas < 0]] = a
                codes[examples[alphas > 0]] = c
        order = np.argsort(codes[union], kind="stable")
        support = union[order].astype(np.int32)
        sv_class = codes[support]
        place = np.empty(union.max() + 1 if len(union) else 0, dtype=np.int64)
        place[support] = np.arange(len(support))
        dual = np.zeros((k - 1, len(support)))
        intercept = np.empty(len(machines))
        scales = self._scales
        for p, ((low, high, examples, alphas, b), (a, c)) in enumerate(zip(machines, _pairs(k))):
            columns = place[examples]
            ours = sv_class[columns]
            rows = np.where(ours == a, c - 1, a)
            dual[rows, columns] = -alphas * scales[p]
            intercept[p] = -b * scales[p]
        if k == 2:
            dual, intercept = -dual, -intercept
        self.support_ = support
        self.n_support_ = np.bincount(sv_class, minlength=k).astype(np.int32)
        self.dual_coef_ = dual
        self.intercept_ = intercept
        self._scales = scales

    def _fit_thresholds_and_scales(self, model, data, codes, weights):
        """The thresholds to change ({machine: b}) and the factor from each
        machine's values to scikit-learn's. A machine without free
        multipliers takes the middle of its optimal thresholds, as LIBSVM
        does (the engine averages over its examples)."""
        bounds = float(self.C) * weights
        return _midpoint_thresholds(model, data, codes, bounds), np.ones(len(model.machines()))

    def _read_scales(self, model):
        """The same for a model read from a text without them."""
        return np.ones(len(model.machines()))

    @property
    def coef_(self):
        """The weights of a linear kernel: one row per machine."""
        check_is_fitted(self)
        if self.kernel != "linear":
            raise AttributeError("coef_ is only available when using a linear kernel")
        k = len(self.classes_)
        sv = self.support_vectors_
        if k == 2:
            coef = sv.T @ self.dual_coef_[0]
            return np.asarray(coef).reshape(1, -1)
        starts = np.concatenate([[0], np.cumsum(self.n_support_)])
        rows = []
        for a, c in _pairs(k):
            sa, sc = slice(starts[a], starts[a + 1]), slice(starts[c], starts[c + 1])
            w = sv[sa].T @ self.dual_coef_[c - 1, sa] + sv[sc].T @ self.dual_coef_[a, sc]
            rows.append(np.asarray(w).ravel())
        return np.array(rows)

    def _ovo(self, X):
        """One column per pair, positive for the pair's first class (two
        classes: one value, positive for classes_[1])."""
        values = self._values(X)
        k = len(self.classes_)
        if values is None:
            values = self._precomputed_values(X)
        else:
            values = values * self._scales
            if k > 2:
                values = -values
        return values[:, 0] if k == 2 else values

    def _precomputed_values(self, X):
        K = self._kernel_columns(X)
        k = len(self.classes_)
        if k == 2:
            return (K @ self.dual_coef_[0] + self.intercept_[0]).reshape(-1, 1)
        starts = np.concatenate([[0], np.cumsum(self.n_support_)])
        out = np.empty((K.shape[0], len(self.intercept_)))
        for p, (a, c) in enumerate(_pairs(k)):
            sa, sc = slice(starts[a], starts[a + 1]), slice(starts[c], starts[c + 1])
            out[:, p] = K[:, sa] @ self.dual_coef_[c - 1, sa] + K[:, sc] @ self.dual_coef_[a, sc] \
                + self.intercept_[p]
        return out

    def decision_function(self, X):
        """Two classes: one value per example, positive for classes_[1].
        More: one per class ('ovr': votes plus a confidence below 1/3) or
        one per pair ('ovo')."""
        values = self._ovo(self._validate_for_prediction(X))
        k = len(self.classes_)
        if k > 2 and self.decision_function_shape == "ovr":
            return _ovr(values, k)
        return values

    def predict(self, X):
        X = self._validate_for_prediction(X)
        values = self._ovo(X)
        k = len(self.classes_)
        if k == 2:
            # A value of 0 goes to classes_[1], as LIBSVM's vote gives it.
            return self.classes_[(values >= 0).astype(int)]
        if self.break_ties:
            if self.decision_function_shape == "ovo":
                raise ValueError("break_ties must be False when decision_function_shape is 'ovo'")
            return self.classes_[np.argmax(_ovr(values, k), axis=1)]
        votes = np.zeros((values.shape[0], k), dtype=np.int64)
        for p, (a, c) in enumerate(_pairs(k)):
            ahead = values[:, p] > 0
            votes[ahead, a] += 1
            votes[~ahead, c] += 1
        # The first of the most votes: ties go to the earlier class.
        return self.classes_[np.argmax(votes, axis=1)]

    @available_if(lambda self: self.probability)
    def predict_proba(self, X):
        X = self._validate_for_prediction(X)
        if self.kernel == "precomputed":
            raise ValueError("predict_proba is not available for a precomputed kernel")
        with _engine_threads(self.n_jobs):
            # The columns are the engine's classes, ascending: classes_.
            return self._model.probabilities(_engine_data(X))

    @available_if(lambda self: self.probability)
    def predict_log_proba(self, X):
        return np.log(self.predict_proba(X))


def _midpoint_thresholds(model, data, codes, bounds):
    """{machine: threshold} for the machines whose multipliers all rest at a
    bound (0 or the class's C). Any threshold between the tightest ones the
    optimality conditions leave is then optimal; LIBSVM (and so
    scikit-learn) takes the middle of that interval. In the engine's signs
    (f = g + b positive for the pair's second class), an example x of the
    second class needs b >= 1 - g(x) at 0 and b <= 1 - g(x) at its bound; one
    of the first class b <= -1 - g(x) at 0 and b >= -1 - g(x) at its bound."""
    machines = model.machines()
    k = len(model.classes)
    out = {}
    for p, ((low, high, examples, alphas, b), (a, c)) in enumerate(zip(machines, _pairs(k))):
        bound = np.where(alphas > 0, bounds[c], bounds[a])
        if np.any(np.abs(alphas) < bound * (1 - 1e-12)):
            continue
        members = np.flatnonzero((codes == a) | (codes == c))
        g = _rows_values(model, data, members)[:, p] - b
        positive = codes[members] == c
        at_bound = np.zeros(len(members), dtype=bool)
        at_bound[np.searchsorted(members, examples)] = True
        margin = np.where(positive, 1.0, -1.0) - g
        # Second class at 0 and first class at its bound give lower limits.
        lower = positive != at_bound
        if lower.any() and (~lower).any():
            out[p] = (margin[lower].max() + margin[~lower].min()) / 2
    return out


def _rows_values(model, data, rows):
    """The model's decision values of some rows of the engine's data."""
    if data[0] == "dense":
        return model.decision_values(("dense", np.ascontiguousarray(data[1][rows])))
    kind, indptr, indices, values, n, d = data
    part = sp.csr_matrix((values, indices, indptr), shape=(n, d))[rows]
    return model.decision_values(_engine_data(part))


def _set_thresholds(text, thresholds):
    """The model text with the thresholds of some machines replaced: one
    machine's is the b line of the example set's head, more machines' their
    "#model   b" lines, in order."""
    if not thresholds:
        return text
    lines = text.split("\n")
    # Each machine's b line follows its "#model machine" line (the kernel's
    # own parameters, a neural kernel's b among them, come after them all).
    machine_lines = [i + 1 for i, line in enumerate(lines[:-1])
                     if line.startswith("#model machine ") and lines[i + 1].startswith("#model   b ")]
    if machine_lines:
        for p, b in thresholds.items():
            lines[machine_lines[p]] = "#model   b %r" % float(b)
    else:
        head = next(i for i, line in enumerate(lines) if line.startswith("b "))
        lines[head] = "b %r" % float(thresholds[0])
    return "\n".join(lines)


def _pairs(k):
    return [(a, c) for a in range(k) for c in range(a + 1, k)]


def _ovr(ovo, k):
    """One-vs-rest values from one-vs-one ones: each class's votes plus its
    summed confidences squashed into (-1/3, 1/3)."""
    votes = np.zeros((ovo.shape[0], k))
    confidence = np.zeros((ovo.shape[0], k))
    for p, (a, c) in enumerate(_pairs(k)):
        first = ovo[:, p] >= 0
        votes[first, a] += 1
        votes[~first, c] += 1
        confidence[:, a] += ovo[:, p]
        confidence[:, c] -= ovo[:, p]
    return votes + confidence / (3 * (np.abs(confidence) + 1))


_COMMON_DOC = """
    Parameters are scikit-learn's (sklearn.svm), with the same meanings and
    defaults; kernel also takes the engine's kernels by name, a structured
    value or a definition text (see orvane._kernels). Beyond them:

    n_jobs : int or None
        Threads of the engine (None: BRINDLE_THREADS, else every core this
        process may use; -1 every core). The engine's pool is one per
        process: fits that run at the same time share the size the first
        of them set. Results never depend on it.
    callback : callable or None
        Called with a Progress every 64 iterations of a training; returning
        True stops the fit, which then raises orvane.Cancelled. An
        exception it raises stops the fit and comes out of fit. Ctrl-C
        (KeyboardInterrupt) stops a fit too.
"""


class SVC(_BaseClassifier):
    __doc__ = "C-support vector classification (scikit-learn's SVC) by the Brindle engine.\n" + \
        _COMMON_DOC

    def __init__(self, *, C=1.0, kernel="rbf", degree=3, gamma="scale", coef0=0.0,
                 shrinking=True, probability=False, tol=1e-3, cache_size=200,
                 class_weight=None, verbose=False, max_iter=-1, decision_function_shape="ovr",
                 break_ties=False, random_state=None, n_jobs=None, callback=None):
        self.C = C
        self.kernel = kernel
        self.degree = degree
        self.gamma = gamma
        self.coef0 = coef0
        self.shrinking = shrinking
        self.probability = probability
        self.tol = tol
        self.cache_size = cache_size
        self.class_weight = class_weight
        self.verbose = verbose
        self.max_iter = max_iter
        self.decision_function_shape = decision_function_shape
        self.break_ties = break_ties
        self.random_state = random_state
        self.n_jobs = n_jobs
        self.callback = callback

    def _check_parameters(self):
        super()._check_parameters()
        _check_number("C", self.C, 0, low_open=True)


class NuSVC(_BaseClassifier):
    __doc__ = "nu-support vector classification (scikit-learn's NuSVC) by the Brindle engine.\n" + \
        _COMMON_DOC
    _task = "nu_classification"

    def __init__(self, *, nu=0.5, kernel="rbf", degree=3, gamma="scale", coef0=0.0,
                 shrinking=True, probability=False, tol=1e-3, cache_size=200,
                 class_weight=None, verbose=False, max_iter=-1, decision_function_shape="ovr",
                 break_ties=False, random_state=None, n_jobs=None, callback=None):
        self.nu = nu
        self.kernel = kernel
        self.degree = degree
        self.gamma = gamma
        self.coef0 = coef0
        self.shrinking = shrinking
        self.probability = probability
        self.tol = tol
        self.cache_size = cache_size
        self.class_weight = class_weight
        self.verbose = verbose
        self.max_iter = max_iter
        self.decision_function_shape = decision_function_shape
        self.break_ties = break_ties
        self.random_state = random_state
        self.n_jobs = n_jobs
        self.callback = callback

    def _check_parameters(self):
        super()._check_parameters()
        _check_number("nu", self.nu, 0, 1, low_open=True)

    def _fill_task_settings(self, settings, n):
        settings["nu"] = float(self.nu)

    def _more_tags(self):
        return dict(super()._more_tags(), _xfail_checks={
            "check_class_weight_classifiers": "class_weight is ignored, as by scikit-learn's NuSVC"})

    def _class_weights(self, engine_labels, weights):
        # LIBSVM's nu-SVC has no per-class bounds: scikit-learn's NuSVC
        # computes class_weight_ and trains without it. So does this one.
        return []

    def _fit_thresholds_and_scales(self, model, data, codes, weights):
        return _margins(model, data, codes)

    def _read_scales(self, model):
        return _margins(model, None, None)[1]


# At most this many free support vectors of each side of a machine measure
# its margin.
_MARGIN_SAMPLE = 200


def _margins(model, data, codes):
    """nu-classification: LIBSVM's threshold of each machine and the factor
    1 / r from its values to scikit-learn's, r the machine's margin.

    LIBSVM divides its nu-SVC solution by r, so that the free support
    vectors (multipliers strictly inside their bounds) have y f(x) = 1; the
    engine's solution is LIBSVM's undivided one divided by n, which the same
    division by the engine's own margin undoes. With g = f - b, each side s
    (+1: the pair's second class) has its value r_s: the mean of s g(x) over
    its free support vectors, or without any, the middle of those its
    examples allow (at least those of its support vectors, at bound, at
    most those of its other examples); r = (r_+ + r_-) / 2 and the threshold
    is -(r_+ - r_-) / 2.

    Without the training data (a model read from a text that does not
    carry its factors) a side's free support vectors alone give its value,
    at most a few hundred of them, and the thresholds stay."""
    machines = model.machines()
    k = len(model.classes)
    if codes is None:
        indptr, indices, values = model.rows()
        rows = sp.csr_matrix((values, indices, indptr), shape=(len(indptr) - 1, model.dimension))
        n = rows.shape[0]
        picked = []
        for low, high, examples, alphas, b in machines:
            free = np.abs(alphas) < np.abs(alphas).max() * (1 - 1e-8)
            picked.append(np.concatenate([examples[free & (alphas > 0)][:_MARGIN_SAMPLE],
                                          examples[free & (alphas < 0)][:_MARGIN_SAMPLE]]))
        wanted = np.unique(np.concatenate(picked + [np.zeros(0, dtype=np.int64)]))
        decision = np.zeros((n, len(machines)))
        if len(wanted):
            decision[wanted] = model.decision_values(_engine_data(rows[wanted]))
    else:
        decision = model.decision_values(data)
        n = decision.shape[0]
    thresholds, scales = {}, np.ones(len(machines))
    for p, ((low, high, examples, alphas, b), (a, c)) in enumerate(zip(machines, _pairs(k))):
        alpha = np.zeros(n)
        alpha[examples] = alphas
        g = decision[:, p] - b
        if codes is None:
            members = examples
            bound = np.abs(alphas).max() if len(alphas) else 0.0
        else:
            members = np.flatnonzero((codes == a) | (codes == c))
            bound = 1.0 / len(members)
        ends = {}
        for sign in (1, -1):
            if codes is None:
                side = members[alpha[members] * sign > 0]
            else:
                side = members[codes[members] == (c if sign > 0 else a)]
            value = sign * g[side]
            size = np.abs(alpha[side])
            free = (size > 0) & (size < bound * (1 - 1e-8))
            if free.any():
                ends[sign] = value[free].mean()
            elif codes is not None and len(side):
                bounded, zero = value[size > 0], value[size == 0]
                ends[sign] = np.mean(([bounded.max()] if len(bounded) else []) +
                                     ([zero.min()] if len(zero) else []))
        if len(ends) == 2:
            r = (ends[1] + ends[-1]) / 2
            if codes is not None:
                thresholds[p] = -(ends[1] - ends[-1]) / 2
        else:
            # One side's margin alone: its mean y f(x) = s g(x) + s b.
            r = np.mean([value + sign * b for sign, value in ends.items()]) if ends else 0.0
        if r > 0:
            scales[p] = 1.0 / r
    return thresholds, scales


# ---------------------------------------------------------------------------
# Regression and distribution estimation


class _BaseOneMachine(_BaseSVM):
    def _read_machines(self, model):
        (low, high, examples, alphas, b), = model.machines()
        scale = self._scale
        order = np.argsort(examples, kind="stable")
        self.support_ = examples[order].astype(np.int32)
        self.dual_coef_ = (alphas[order] * scale).reshape(1, -1)
        self.intercept_ = np.array([b * scale])
        self.n_support_ = np.array([len(examples)], dtype=np.int32)
        self._scale = scale

    # The factor from the machine's values to scikit-learn's.
    _scale = 1.0

    def _decision(self, X):
        values = self._values(X)
        if values is None:
            K = self._kernel_columns(X)
            return K @ self.dual_coef_[0] + self.intercept_[0]
        return values[:, 0] * self._scale

    def _final_text(self, model, data):
        return model.to_text()

    def _fit_one(self, X, y):
        self._check_parameters()
        if X.shape[0] < 2:
            raise ValueError("Need at least two examples to learn; got n_samples = %d"
                             % X.shape[0])
        settings = self._settings(X, X.shape[0])
        self._fill_task_settings(settings, X.shape[0])
        problem = _brindle.check(settings)
        if problem:
            raise ValueError(problem)
        with _engine_threads(self.n_jobs):
            model, iterations, data = self._train(X, y, settings)
            text = self._final_text(model, data)
        self.n_iter_ = int(self._finish_fit(text, iterations, X)[0])
        return self


class SVR(RegressorMixin, _BaseOneMachine):
    __doc__ = "epsilon-support vector regression (scikit-learn's SVR) by the Brindle engine.\n" + \
        _COMMON_DOC
    _task = "regression"

    def __init__(self, *, kernel="rbf", degree=3, gamma="scale", coef0=0.0, tol=1e-3, C=1.0,
                 epsilon=0.1, shrinking=True, cache_size=200, verbose=False, max_iter=-1,
                 n_jobs=None, callback=None):
        self.kernel = kernel
        self.degree = degree
        self.gamma = gamma
        self.coef0 = coef0
        self.tol = tol
        self.C = C
        self.epsilon = epsilon
        self.shrinking = shrinking
        self.cache_size = cache_size
        self.verbose = verbose
        self.max_iter = max_iter
        self.n_jobs = n_jobs
        self.callback = callback

    def _check_parameters(self):
        super()._check_parameters()
        _check_number("C", self.C, 0, low_open=True)
        _check_number("epsilon", self.epsilon, 0)

    def _fill_task_settings(self, settings, n):
        settings["C"] = float(self.C)
        settings["epsilon"] = float(self.epsilon)

    @_restoring
    def fit(self, X, y):
        """Fits the machine on X (dense or sparse) and the targets y."""
        X, y = self._validate_data(X, y, accept_sparse="csr", dtype=np.float64, order="C",
                                   accept_large_sparse=True, y_numeric=True)
        return self._fit_one(X, y)

    def predict(self, X):
        return self._decision(self._validate_for_prediction(X))


class NuSVR(RegressorMixin, _BaseOneMachine):
    __doc__ = "nu-support vector regression (scikit-learn's NuSVR) by the Brindle engine.\n" + \
        _COMMON_DOC
    _task = "nu_regression"

    def __init__(self, *, nu=0.5, C=1.0, kernel="rbf", degree=3, gamma="scale", coef0=0.0,
                 shrinking=True, tol=1e-3, cache_size=200, verbose=False, max_iter=-1,
                 n_jobs=None, callback=None):
        self.nu = nu
        self.C = C
        self.kernel = kernel
        self.degree = degree
        self.gamma = gamma
        self.coef0 = coef0
        self.shrinking = shrinking
        self.tol = tol
        self.cache_size = cache_size
        self.verbose = verbose
        self.max_iter = max_iter
        self.n_jobs = n_jobs
        self.callback = callback

    def _check_parameters(self):
        super()._check_parameters()
        _check_number("C", self.C, 0, low_open=True)
        _check_number("nu", self.nu, 0, 1, low_open=True)

    def _fill_task_settings(self, settings, n):
        # The engine bounds each multiplier by C / n.
        settings["C"] = float(self.C) * n
        settings["nu"] = float(self.nu)

    @_restoring
    def fit(self, X, y):
        """Fits the machine on X (dense or sparse) and the targets y."""
        X, y = self._validate_data(X, y, accept_sparse="csr", dtype=np.float64, order="C",
                                   accept_large_sparse=True, y_numeric=True)
        return self._fit_one(X, y)

    def predict(self, X):
        return self._decision(self._validate_for_prediction(X))


class OneClassSVM(OutlierMixin, _BaseOneMachine):
    __doc__ = "Unsupervised outlier detection (scikit-learn's OneClassSVM) by the Brindle " \
        "engine: +1 inside the estimated support, -1 outside.\n" + _COMMON_DOC
    _task = "distribution"

    def __init__(self, *, kernel="rbf", degree=3, gamma="scale", coef0=0.0, tol=1e-3, nu=0.5,
                 shrinking=True, cache_size=200, verbose=False, max_iter=-1, n_jobs=None,
                 callback=None):
        self.kernel = kernel
        self.degree = degree
        self.gamma = gamma
        self.coef0 = coef0
        self.tol = tol
        self.nu = nu
        self.shrinking = shrinking
        self.cache_size = cache_size
        self.verbose = verbose
        self.max_iter = max_iter
        self.n_jobs = n_jobs
        self.callback = callback

    def _check_parameters(self):
        super()._check_parameters()
        _check_number("nu", self.nu, 0, 1, low_open=True)

    def _fill_task_settings(self, settings, n):
        # The engine's multipliers sum to nu, each at most L_negative: with
        # 1 / n they are LIBSVM's (sum nu n, each at most 1) divided by n.
        settings["nu"] = float(self.nu)
        settings["L_negative"] = settings["L_positive"] = 1.0 / n


    def _final_text(self, model, data):
        # The engine's multipliers are LIBSVM's divided by n.
        n = data[1].shape[0] if data[0] == "dense" else data[4]
        self._scale = float(n)
        return _set_thresholds(model.to_text(), _one_class_threshold(model, data, n))

    @_restoring
    def fit(self, X, y=None):
        """Fits the support of X (dense or sparse); y is ignored."""
        X = self._validate_data(X, accept_sparse="csr", dtype=np.float64, order="C",
                                accept_large_sparse=True)
        self._fit_one(X, np.ones(X.shape[0]))
        self.offset_ = -self.intercept_[0]
        return self

    def decision_function(self, X):
        """Positive inside the estimated support, negative outside."""
        return self._decision(self._validate_for_prediction(X))

    def score_samples(self, X):
        return self.decision_function(X) + self.offset_

    def predict(self, X):
        # A value of 0 is outside, as LIBSVM's one-class prediction has it.
        return np.where(self.decision_function(X) > 0, 1, -1)


def _one_class_threshold(model, data, n):
    """{0: threshold} when every multiplier rests at a bound (0 or 1 / n,
    as when nu n is a whole number): any threshold between the tightest
    ones the optimality conditions leave is optimal, and LIBSVM takes their
    middle. With f = g + b, an example at 0 needs b >= -g(x), one at its
    bound b <= -g(x)."""
    (low, high, examples, alphas, b), = model.machines()
    if np.any(alphas < (1 - 1e-12) / n):
        return {}
    g = model.decision_values(data)[:, 0] - b
    outside = np.zeros(n, dtype=bool)
    outside[examples] = True
    if outside.all() or not outside.any():
        return {}
    return {0: ((-g[~outside]).max() + (-g[outside]).min()) / 2}


# ---------------------------------------------------------------------------
# Model files

_KINDS = {"classification": SVC, "nu_classification": NuSVC, "regression": SVR,
          "nu_regression": NuSVR, "distribution": OneClassSVM}


def load_model(path):
    """An estimator, fitted, from a model text (a file save_model or
    `brindle learn` wrote): SVC, NuSVC, SVR, NuSVR or OneClassSVM after the
    model's task. Its kernel parameter is the model's kernel definition and
    nu the model's; the other parameters keep their defaults."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    classes = scales = None
    while text.startswith((_CLASSES_LINE, _SCALES_LINE)):
        line, text = text.split("\n", 1)
        if line.startswith(_CLASSES_LINE):
            classes = np.array([c.encode("ascii").decode("unicode_escape")
                                for c in line[len(_CLASSES_LINE):].split(" ")], dtype=object)
        else:
            scales = np.array([float(f) for f in line[len(_SCALES_LINE):].split()])
    model = _brindle.Model.from_text(text)
    estimator = _KINDS[model.kind]()
    definition, nu = _record_kernel_and_nu(text)
    if definition:
        estimator.kernel = definition
    if nu is not None and hasattr(estimator, "nu"):
        estimator.nu = nu
    estimator._adopt(text)
    model = estimator._model
    estimator.fit_status_ = 0
    estimator.n_features_in_ = model.dimension
    indptr, indices, values = model.rows()
    rows = sp.csr_matrix((values, indices, indptr), shape=(len(indptr) - 1, model.dimension))
    if isinstance(estimator, _BaseClassifier):
        labels = model.classes
        if classes is None:
            classes = labels.astype(np.int64) if np.all(labels == np.round(labels)) else labels
        estimator.classes_ = classes
        estimator.class_weight_ = np.ones(len(classes))
    estimator.shape_fit_ = (rows.shape[0], model.dimension)
    if isinstance(estimator, _BaseClassifier):
        if scales is None:
            with _engine_threads(None, resize=False):
                scales = estimator._read_scales(model)
        estimator._scales = scales
    elif isinstance(estimator, OneClassSVM):
        estimator._scale = float(scales[0]) if scales is not None else float(rows.shape[0])
    estimator._read_machines(model)
    estimator.support_vectors_ = rows[estimator.support_].toarray()
    if isinstance(estimator, OneClassSVM):
        estimator.offset_ = -estimator.intercept_[0]
    return estimator


def _record_kernel_and_nu(text):
    """The kernel definition and nu of a model text's record."""
    definition, nu, inside = [], None, False
    for line in text.splitlines():
        if not line.startswith("#model "):
            continue
        body = line[len("#model "):]
        if body == "kernel":
            inside = True
        elif body == "end":
            inside = False
        elif inside:
            definition.append(body[2:] if body.startswith("  ") else body)
        elif body.startswith("nu "):
            nu = float(body.split()[1])
    return ("\n".join(definition) + "\n") if definition else None, nu
