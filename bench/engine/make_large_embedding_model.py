#!/usr/bin/python3
"""A large speaker-embedding model for the trial-load benchmark: the synthetic fixture's mean fbank
followed by two dense layers of K units, so loading it reads and prepares about 8 x 80 x K bytes of
weights (K = 500,000: 320 MB). Untrained; only its load time matters.

    make_large_embedding_model.py OUT.onnx [K]"""
import sys

import numpy as np
import onnx
from onnx import TensorProto as T
from onnx import helper, numpy_helper


def main():
    out = sys.argv[1]
    k = int(sys.argv[2]) if len(sys.argv) > 2 else 500000
    rng = np.random.default_rng(1)
    w1 = numpy_helper.from_array(rng.standard_normal((80, k), dtype=np.float32) * 1e-3, "w1")
    w2 = numpy_helper.from_array(rng.standard_normal((k, 80), dtype=np.float32) * 1e-3, "w2")
    graph = helper.make_graph(
        [helper.make_node("ReduceMean", ["feats"], ["mean"], axes=[1], keepdims=0),
         helper.make_node("MatMul", ["mean", "w1"], ["hidden"]),
         helper.make_node("MatMul", ["hidden", "w2"], ["embs"])],
        "large_embedding",
        [helper.make_tensor_value_info("feats", T.FLOAT, ["N", "T", 80])],
        [helper.make_tensor_value_info("embs", T.FLOAT, ["N", 80])],
        initializer=[w1, w2])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    for key, value in {"framework": "wespeaker", "output_dim": 80, "sample_rate": 16000,
                       "normalize_samples": 1, "language": "English"}.items():
        prop = model.metadata_props.add()
        prop.key, prop.value = key, str(value)
    onnx.save(model, out)


if __name__ == "__main__":
    main()
