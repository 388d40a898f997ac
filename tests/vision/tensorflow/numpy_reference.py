#!/usr/bin/python3
"""Float64 NumPy forward passes of the convolutional saved models in the shared
test data, for checking our own runtime against an independent computation.

Weights are read here from variables/variables.index (a LevelDB-format table
of BundleEntryProto values, uncompressed blocks) and variables.data-*; the
layer order of each network is written out below from its Keras / TF
definition. Nothing here uses the C++ runtime.

usage: numpy_reference.py SAVEDMODELS_DIR [OUT_DIR]

Prints a summary of every case. With OUT_DIR, also writes per case
CASE.input (float32) and CASE.expected (float64), raw little-endian in C
order, and a line per case in OUT_DIR/manifest.txt:
  case model signature input_key output_key input_shape expected_shape
with shapes as comma-separated sizes.
"""
import os
import struct
import sys

import numpy as np

# ---------------------------------------------------------------- checkpoint


def varint(buf, pos):
    value = shift = 0
    while True:
        byte = buf[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def proto_fields(buf):
    """(field number, wire type, value) of a protobuf message; value is an int
    for varints and fixed ints, bytes for length-delimited fields."""
    pos = 0
    while pos < len(buf):
        tag, pos = varint(buf, pos)
        field, wire = tag >> 3, tag & 7
        if wire == 0:
            value, pos = varint(buf, pos)
        elif wire == 1:
            value, pos = struct.unpack_from('<Q', buf, pos)[0], pos + 8
        elif wire == 5:
            value, pos = struct.unpack_from('<I', buf, pos)[0], pos + 4
        elif wire == 2:
            size, pos = varint(buf, pos)
            value, pos = buf[pos:pos + size], pos + size
        else:
            raise ValueError('unsupported wire type %d' % wire)
        yield field, wire, value


def table_block(data, handle):
    """Key/value pairs of one table block at `handle` (offset, size)."""
    offset, size = handle
    if data[offset + size] != 0:
        raise ValueError('compressed table block (only plain blocks are read here)')
    block = data[offset:offset + size]
    restarts = struct.unpack_from('<I', block, size - 4)[0]
    end = size - 4 - 4 * restarts
    pos, key, out = 0, b'', []
    while pos < end:
        shared, pos = varint(block, pos)
        unshared, pos = varint(block, pos)
        value_size, pos = varint(block, pos)
        key = key[:shared] + block[pos:pos + unshared]
        pos += unshared
        out.append((key, block[pos:pos + value_size]))
        pos += value_size
    return out


def block_handle(buf, pos=0):
    offset, pos = varint(buf, pos)
    size, pos = varint(buf, pos)
    return (offset, size), pos


FLOAT32 = 1  # DataType DT_FLOAT


def read_checkpoint(model_dir):
    """All float32 variables of a saved model: key -> ndarray."""
    prefix = os.path.join(model_dir, 'variables', 'variables')
    with open(prefix + '.index', 'rb') as f:
        index = f.read()
    footer = index[-48:]
    if struct.unpack_from('<Q', footer, 40)[0] != 0xdb4775248b80fb57:
        raise ValueError('not a table: ' + prefix + '.index')
    _, pos = block_handle(footer)  # metaindex
    index_handle, _ = block_handle(footer, pos)
    shards = {}
    values = {}
    for _, handle_bytes in table_block(index, index_handle):
        for key, entry in table_block(index, block_handle(handle_bytes)[0]):
            if not key:
                continue  # the bundle header
            dtype, shape, shard, offset, size = 0, [], 0, 0, 0
            for field, _, value in proto_fields(entry):
                if field == 1:
                    dtype = value
                elif field == 2:
                    for dim_field, _, dim in proto_fields(value):
                        if dim_field == 2:
                            shape.append(dict((f, v) for f, _, v in proto_fields(dim)).get(1, 0))
                elif field == 3:
                    shard = value
                elif field == 4:
                    offset = value
                elif field == 5:
                    size = value
            if dtype != FLOAT32:
                continue
            if shard not in shards:
                names = [n for n in os.listdir(os.path.dirname(prefix))
                         if n.startswith('variables.data-%05d-of-' % shard)]
                with open(os.path.join(os.path.dirname(prefix), names[0]), 'rb') as f:
                    shards[shard] = f.read()
            raw = shards[shard][offset:offset + size]
            values[key.decode()] = np.frombuffer(raw, '<f4').reshape(shape).astype(np.float64)
    return values

# ---------------------------------------------------------------- layers (NHWC)


def same_padding(size, kernel, stride):
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


def pad_for(x, kh, kw, stride, padding):
    if padding == 'VALID':
        return x
    top, bottom = same_padding(x.shape[1], kh, stride)
    left, right = same_padding(x.shape[2], kw, stride)
    return np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)))


def taps(x, kh, kw, stride):
    """Yields (ky, kx, strided view of x under that filter tap)."""
    oh = (x.shape[1] - kh) // stride + 1
    ow = (x.shape[2] - kw) // stride + 1
    for ky in range(kh):
        for kx in range(kw):
            yield ky, kx, x[:, ky:ky + stride * (oh - 1) + 1:stride, kx:kx + stride * (ow - 1) + 1:stride, :]


def conv2d(x, w, stride=1, padding='SAME'):
    kh, kw = w.shape[:2]
    x = pad_for(x, kh, kw, stride, padding)
    out = 0
    for ky, kx, view in taps(x, kh, kw, stride):
        out = out + view @ w[ky, kx]
    return out


def depthwise(x, w, stride=1, padding='SAME'):
    kh, kw, c, mult = w.shape
    x = pad_for(x, kh, kw, stride, padding)
    out = 0
    for ky, kx, view in taps(x, kh, kw, stride):
        out = out + (view[..., :, None] * w[ky, kx]).reshape(view.shape[:3] + (c * mult,))
    return out


def batch_norm(x, gamma, beta, mean, variance, epsilon):
    return (x - mean) / np.sqrt(variance + epsilon) * gamma + beta


def relu(x):
    return np.maximum(x, 0)


def relu6(x):
    return np.clip(x, 0, 6)


def avg_pool_valid(x, k, stride):
    out = 0
    for _, _, view in taps(x, k, k, stride):
        out = out + view
    return out / (k * k)


def softmax(logits):
    e = np.exp(logits - logits.max(axis=-1, keepdims=True))
    return e / e.sum(axis=-1, keepdims=True)


def resize_bilinear_half_pixel(x, out_h, out_w):
    def axis(in_size, out_size):
        src = (np.arange(out_size) + 0.5) * (in_size / out_size) - 0.5
        low = np.floor(src)
        frac = src - low
        lo = np.clip(low, 0, in_size - 1).astype(int)
        hi = np.clip(np.ceil(src), 0, in_size - 1).astype(int)
        return lo, hi, frac
    ylo, yhi, fy = axis(x.shape[1], out_h)
    xlo, xhi, fx = axis(x.shape[2], out_w)
    top = x[:, ylo][:, :, xlo] * (1 - fx)[None, None, :, None] + x[:, ylo][:, :, xhi] * fx[None, None, :, None]
    bottom = x[:, yhi][:, :, xlo] * (1 - fx)[None, None, :, None] + x[:, yhi][:, :, xhi] * fx[None, None, :, None]
    return top * (1 - fy)[None, :, None, None] + bottom * fy[None, :, None, None]

# ---------------------------------------------------------------- networks


def mobilenet_gesture(v, x):
    """Keras Sequential: Resizing(96, 96, crop_to_aspect_ratio=True), then
    MobileNet v1 alpha 0.25 (conv1 3x3/2, 13 depthwise-separable blocks, each
    conv followed by BatchNorm eps 1e-3 and ReLU6), AvgPool 3/2 VALID, 1x1
    conv_preds with bias, softmax. Weights are 'variables/N' in layer order:
    conv kernel, then BN gamma, beta, moving mean, moving variance."""
    h, w = x.shape[1:3]
    crop_h = min(h, int(w * 96 / 96))
    crop_w = min(w, int(h * 96 / 96))
    top, left = int((h - crop_h) / 2), int((w - crop_w) / 2)
    x = resize_bilinear_half_pixel(x[:, top:top + crop_h, left:left + crop_w, :], 96, 96)
    n = iter(range(137))

    def var():
        return v['variables/%d/.ATTRIBUTES/VARIABLE_VALUE' % next(n)]

    def bn_relu6(x):
        gamma, beta, mean, variance = var(), var(), var(), var()
        return relu6(batch_norm(x, gamma, beta, mean, variance, 1e-3))

    x = bn_relu6(conv2d(x, var(), 2))
    for stride in (1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1):
        x = bn_relu6(depthwise(x, var(), stride))
        x = bn_relu6(conv2d(x, var(), 1))
    x = avg_pool_valid(x, 3, 2)
    kernel, bias = var(), var()
    x = conv2d(x, kernel, 1) + bias
    return softmax(x.reshape(x.shape[0], -1))


def resnet32_cifar(v, x):
    """TF official ResNet v2 (pre-activation), 32 layers, CIFAR-10: conv 3x3
    16, three stages of 5 building blocks (16, 32, 64 filters; stride 1, 2, 2;
    the first block of each stage has a 1x1 projection shortcut), BatchNorm
    eps 1.001e-5 before every ReLU, global mean, dense 10, softmax. Strided
    convs pad explicitly ((k-1)//2 before) and run VALID."""
    conv_id = iter(range(34))
    bn_id = iter(range(31))

    def name(base, i):
        return 'resnet_model/%s%s' % (base, '' if i == 0 else '_%d' % i)

    def conv(x, stride):
        w = v[name('conv2d', next(conv_id)) + '/kernel']
        if stride == 1:
            return conv2d(x, w, 1, 'SAME')
        before = (w.shape[0] - 1) // 2
        after = w.shape[0] - 1 - before
        return conv2d(np.pad(x, ((0, 0), (before, after), (before, after), (0, 0))), w, stride, 'VALID')

    def bn_relu(x):
        b = name('batch_normalization', next(bn_id))
        return relu(batch_norm(x, v[b + '/gamma'], v[b + '/beta'], v[b + '/moving_mean'], v[b + '/moving_variance'],
                               1.001e-5))

    x = conv(x, 1)
    for stage, stride in enumerate((1, 2, 2)):
        for block in range(5):
            s = stride if block == 0 else 1
            shortcut = x
            x = bn_relu(x)
            if block == 0:
                shortcut = conv(x, s)
            x = conv(x, s)
            x = bn_relu(x)
            x = conv(x, 1)
            x = x + shortcut
    x = bn_relu(x)
    x = x.mean(axis=(1, 2))
    return softmax(x @ v['resnet_model/dense/kernel'] + v['resnet_model/dense/bias'])


def lexci_fullyconv(v, x):
    """DnCNN-style denoiser: conv 3x3 1->64 with bias and ReLU, 15 x (conv
    3x3 64->64, BatchNorm, ReLU), conv 3x3 64->1, output = input - that.
    BatchNorm epsilon is the op default 1e-4 (the graph sets none)."""
    def lw(i, what):
        return v['layer_with_weights-%d/%s/.ATTRIBUTES/VARIABLE_VALUE' % (i, what)]

    y = relu(conv2d(x, lw(0, 'kernel')) + lw(0, 'bias'))
    for i in range(1, 31, 2):
        y = conv2d(y, lw(i, 'kernel'))
        y = relu(batch_norm(y, lw(i + 1, 'gamma'), lw(i + 1, 'beta'), lw(i + 1, 'moving_mean'),
                            lw(i + 1, 'moving_variance'), 1e-4))
    return x - conv2d(y, lw(31, 'kernel'))

# ---------------------------------------------------------------- inputs


def gesture_images():
    """Two 160 x 120 grey images, values 0..255: smooth stripes and a disc."""
    yy, xx = np.mgrid[0:160, 0:120].astype(np.float64)
    stripes = 127.5 + 120 * np.sin(xx / 7.0) * np.cos(yy / 11.0)
    disc = np.where((yy - 70) ** 2 + (xx - 60) ** 2 < 40 ** 2, 220.0, 30.0) + 0.2 * yy
    return np.stack([stripes, disc])[..., None]


def cifar_images():
    """Two 32 x 32 RGB images after per-image standardisation."""
    yy, xx = np.mgrid[0:32, 0:32].astype(np.float64)
    images = []
    for k in (1.0, 2.5):
        rgb = np.stack([128 + 100 * np.sin(k * xx / 5 + c) * np.cos(yy / (4 + c)) for c in range(3)], axis=-1)
        mean, std = rgb.mean(), max(rgb.std(), 1 / np.sqrt(rgb.size))
        images.append((rgb - mean) / std)
    return np.stack(images)


def halpha_crop(models):
    """Rows 80..127, columns 64..127 of the H-alpha map shipped with the
    model, scaled to 0..255 as the model's own example feeds it."""
    image = np.load(os.path.join(models, 'cppflow_lexci_fullyconv_tf2.8', '_reference', 'TNG50-1_halpha.npy'))
    return (image[80:128, 64:128].astype(np.float64) * 255)[None, :, :, None]


CASES = [
    # case, model, signature, input key, output key, network, input
    ('mobilenet_gesture', 'arm_openmv_mobilenet_gesture_tf2.8', 'serving_default', 'sequential_input', 'model',
     mobilenet_gesture, lambda models: gesture_images()),
    ('resnet32_cifar', 'stf4j_cifar10_resnet32_tf1.8', 'serving_default', 'input', 'probabilities',
     resnet32_cifar, lambda models: cifar_images()),
    ('lexci_fullyconv', 'cppflow_lexci_fullyconv_tf2.8', 'serving_default', 'input0', 'subtract49',
     lexci_fullyconv, halpha_crop),
]


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    models = argv[1]
    out_dir = argv[2] if len(argv) == 3 else None
    manifest = []
    for case, model, signature, input_key, output_key, network, make_input in CASES:
        x = make_input(models).astype(np.float32)
        y = network(read_checkpoint(os.path.join(models, model)), x.astype(np.float64))
        flat = y.reshape(-1)
        print('%s: input %s -> output %s, first %s, mean %.8g' % (
            case, list(x.shape), list(y.shape), ' '.join('%.8g' % f for f in flat[:5]), flat.mean()))
        if out_dir:
            x.astype('<f4').tofile(os.path.join(out_dir, case + '.input'))
            y.astype('<f8').tofile(os.path.join(out_dir, case + '.expected'))
            manifest.append(' '.join([case, model, signature, input_key, output_key,
                                      ','.join(map(str, x.shape)), ','.join(map(str, y.shape))]))
    if out_dir:
        with open(os.path.join(out_dir, 'manifest.txt'), 'w') as f:
            f.write('\n'.join(manifest) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
