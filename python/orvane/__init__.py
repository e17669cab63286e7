"""Orvane: support vector machines of the Brindle engine as scikit-learn
estimators.

    SVC, NuSVC, SVR, NuSVR, OneClassSVM   scikit-learn's names, parameters,
                                          fitted attributes and results,
                                          plus n_jobs (the engine's threads)
                                          and a progress callback
    load_model(path)                      an estimator from a model text
                                          (estimator.save_model writes one;
                                          `brindle predict` reads them)
    Progress, Cancelled, EngineError      the callback's argument; what fit
                                          raises when the callback stops it;
                                          the engine's errors (a ValueError)
"""

from ._brindle import version as _engine_version
from ._svm import (SVC, SVR, Cancelled, EngineError, NuSVC, NuSVR, OneClassSVM, Progress,
                   load_model)

__version__ = _engine_version()

__all__ = ["SVC", "NuSVC", "SVR", "NuSVR", "OneClassSVM", "load_model", "Progress", "Cancelled",
           "EngineError", "__version__"]
