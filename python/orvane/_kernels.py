"""Kernels: scikit-learn's names and the engine's own, as the engine's
kernel descriptions (the dictionaries orvane._brindle reads).

scikit-learn's kernels in the engine's terms:

    'linear'   <x, y>                          dot
    'rbf'      exp(-gamma |x - y|^2)           radial, gamma
    'sigmoid'  tanh(gamma <x, y> + coef0)      neural, a = gamma, b = coef0
    'poly'     (gamma <x, y> + coef0)^degree   the product of `degree` copies
                                               of lin_dot (a = gamma,
                                               b = coef0) over all attributes
                                               (prod_aggregation): the
                                               engine's polynomial kernel is
                                               (<x, y> + 1)^degree only

The engine's kernels by name take the parameters scikit-learn has where
they mean the same: radial gamma; polynomial degree; anova gamma and
degree; neural and lin_dot a = gamma and b = coef0. Any kernel, composite
ones too, is given as a structured value:

    {"name": "radial", "gamma": 0.5}
    {"name": "aggregation", "parts": [
        {"name": "radial", "gamma": 0.5, "range": (1, 2)},
        {"name": "dot", "range": (3, 3)}]}
    {"name": "lintransform", "a": 2, "b": 0, "parts": [{"name": "dot"}]}

(ranges are the attributes a part sees, from 1), or as a definition text
("type radial\\ngamma 0.5\\n", as the kernel files of the command line).
A "gamma" of 'scale' or 'auto' inside a structured value is resolved as
the estimator's gamma is.
"""

import numbers

SKLEARN_KERNELS = ("linear", "poly", "rbf", "sigmoid", "precomputed")
ELEMENTARY = ("dot", "lin_dot", "polynomial", "radial", "neural", "anova", "exponential",
              "fourier", "reg_fourier", "zero")
COMPOSITE = ("aggregation", "sum_aggregation", "prod_aggregation", "lintransform",
             "regularized", "reg", "comp", "complete_matrix")
AGGREGATIONS = ("aggregation", "sum_aggregation", "prod_aggregation")

# The engine's kernels that take scikit-learn's parameters, and which.
_SKLEARN_PARAMETERS = {
    "radial": lambda g, d, c: [("gamma", g)],
    "polynomial": lambda g, d, c: [("degree", d)],
    "anova": lambda g, d, c: [("gamma", g), ("degree", d)],
    "neural": lambda g, d, c: [("a", g), ("b", c)],
    "lin_dot": lambda g, d, c: [("a", g), ("b", c)],
}


def is_definition(kernel):
    return isinstance(kernel, str) and ("\n" in kernel or kernel.lstrip().startswith("type "))


def _number(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ValueError("The kernel parameter %r must be a number, not %r" % (name, value))
    return float(value)


def engine_kernel(kernel, gamma, degree, coef0, n_features):
    """The engine's kernel description of an estimator's kernel
    parameters; gamma is a number already (not 'scale' or 'auto')."""
    if isinstance(kernel, str) and not is_definition(kernel):
        if kernel == "linear":
            return {"name": "dot"}
        if kernel == "rbf":
            return {"name": "radial", "parameters": [("gamma", gamma)]}
        if kernel == "sigmoid":
            return {"name": "neural", "parameters": [("a", gamma), ("b", coef0)]}
        if kernel == "poly":
            return _power_of_lin_dot(gamma, degree, coef0, n_features)
        if kernel in _SKLEARN_PARAMETERS:
            return {"name": kernel, "parameters": _SKLEARN_PARAMETERS[kernel](gamma, degree, coef0)}
        if kernel in ELEMENTARY:
            return {"name": kernel}
        raise ValueError(
            "Unknown kernel %r: one of %s, one of the engine's %s, a structured value "
            "(a dict) or a definition text" % (kernel, ", ".join(SKLEARN_KERNELS[:-1] + ("precomputed",)),
                                               ", ".join(ELEMENTARY)))
    if is_definition(kernel):
        return {"definition": kernel if kernel.endswith("\n") else kernel + "\n"}
    if isinstance(kernel, dict):
        return _structured(kernel, gamma)
    raise ValueError("kernel must be a name, a structured value (a dict) or a definition text, "
                     "not %r" % (kernel,))


def _power_of_lin_dot(gamma, degree, coef0, n_features):
    if isinstance(degree, bool) or not isinstance(degree, numbers.Integral) or degree < 0:
        raise ValueError("degree must be a whole number of 0 or more, not %r" % (degree,))
    factor = {"name": "lin_dot", "parameters": [("a", gamma), ("b", coef0)]}
    if degree == 0:
        return {"name": "lin_dot", "parameters": [("a", 0.0), ("b", 1.0)]}
    if degree == 1:
        return factor
    part = dict(factor, first=1, last=max(int(n_features), 1))
    return {"name": "prod_aggregation", "parts": [part] * int(degree)}


def _structured(kernel, gamma):
    if "definition" in kernel:
        return {"definition": str(kernel["definition"])}
    name = kernel.get("name")
    if name not in ELEMENTARY and name not in COMPOSITE:
        raise ValueError("Unknown kernel name %r in %r" % (name, kernel))
    out = {"name": name, "parameters": []}
    for key, value in kernel.items():
        if key in ("name", "parts", "range"):
            continue
        if key == "gamma" and value in ("scale", "auto"):
            value = gamma
        out["parameters"].append((str(key), _number(key, value)))
    parts = kernel.get("parts", ())
    out["parts"] = [_structured(p, gamma) for p in parts]
    if name in AGGREGATIONS:
        for given, made in zip(parts, out["parts"]):
            if "range" not in given:
                raise ValueError("Each part of an aggregation kernel needs its 'range' "
                                 "(first, last), attributes from 1: %r" % (given,))
            first, last = given["range"]
            made["first"], made["last"] = int(first), int(last)
    return out
