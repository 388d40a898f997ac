/*
 * Reads node attributes and looks up ops. The typed getters share find() and also check which kind
 * of value is stored, so an attribute of the wrong kind is treated like an absent one: the caller
 * gets the fallback, an empty list or, from get_type, an error. The op table is built on the first
 * find_op call and only read after that.
 */
#include "vision/tensorflow/runtime/kernel.h"

#include <unordered_map>

namespace quill::tf {

const tfproto::AttrValue* NodeAttrs::find(const std::string& name) const {
    auto it = node_.attr().find(name);
    return it == node_.attr().end() ? nullptr : &it->second;
}

std::int64_t NodeAttrs::get_int(const std::string& name, std::int64_t fallback) const {
    const auto* a = find(name);
    return a && a->value_case() == tfproto::AttrValue::kI ? a->i() : fallback;
}

float NodeAttrs::get_float(const std::string& name, float fallback) const {
    const auto* a = find(name);
    return a && a->value_case() == tfproto::AttrValue::kF ? a->f() : fallback;
}

bool NodeAttrs::get_bool(const std::string& name, bool fallback) const {
    const auto* a = find(name);
    return a && a->value_case() == tfproto::AttrValue::kB ? a->b() : fallback;
}

std::string NodeAttrs::get_string(const std::string& name, const std::string& fallback) const {
    const auto* a = find(name);
    return a && a->value_case() == tfproto::AttrValue::kS ? a->s() : fallback;
}

std::vector<std::int64_t> NodeAttrs::get_ints(const std::string& name) const {
    const auto* a = find(name);
    if (!a || a->value_case() != tfproto::AttrValue::kList) return {};
    return {a->list().i().begin(), a->list().i().end()};
}

Result<DType> NodeAttrs::get_type(const std::string& name) const {
    const auto* a = find(name);
    if (!a || a->value_case() != tfproto::AttrValue::kType) return fail(error("missing type attribute '" + name + "'"));
    auto t = dtype_from_proto(a->type());
    if (!t) return fail(error(t.error().message));
    return t;
}

Error NodeAttrs::error(const std::string& what) const {
    return Error(node_.op() + " node '" + node_.name() + "': " + what);
}

const OpSpec* find_op(const std::string& op) {
    // Initialization of a function-local static runs once even when threads race to it. The map is
    // never freed, so returned OpSpec pointers stay valid until the process ends.
    static const auto* table = [] {
        OpTable list;
        register_conv_ops(list);
        register_nn_ops(list);
        register_math_ops(list);
        register_array_ops(list);
        register_image_ops(list);
        auto* map = new std::unordered_map<std::string, OpSpec>();
        // emplace keeps an existing entry, so if two groups register the same name, the earlier
        // one wins.
        for (auto& [name, op_spec] : list) map->emplace(name, std::move(op_spec));
        return map;
    }();
    auto it = table->find(op);
    return it == table->end() ? nullptr : &it->second;
}

Status expect_inputs(Inputs inputs, std::size_t count, const char* op) {
    // Only a minimum: three inputs pass a check for two, and kernels may index up to count - 1
    // afterwards.
    if (inputs.size() < count) {
        return fail(std::string(op) + " expects " + std::to_string(count) + " inputs, got " + std::to_string(inputs.size()));
    }
    return {};
}

}  // namespace quill::tf
