/*
 * Rewrites a serialized ONNX model so that scalar arithmetic around convolutions, and hard-swish
 * spelled out as four nodes, takes fewer nodes. fold_graph decodes the graph into nodes, float
 * constants and output names; graph_folder matches chains through a map from tensor name to
 * reading nodes and marks what it absorbs as removed; the result is encoded again among the fields
 * left as they were. The map must be rebuilt after each fold, since the next match trusts it. When
 * the graph cannot be decoded or nothing matches, the caller gets the input bytes back with a
 * count of zero.
 */
#include "clipboard-host/recognition/model_graph_folding.hpp"

#include "clipboard-host/recognition/protobuf_fields.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace clipboard_host::recognition {
namespace {

using protobuf::field;
using protobuf::wire_type;

// Field numbers of the ONNX messages used here.
namespace model_field {
constexpr std::uint32_t graph = 7;
}
namespace graph_field {
constexpr std::uint32_t node = 1;
constexpr std::uint32_t initializer = 5;
constexpr std::uint32_t output = 12;
}  // namespace graph_field
namespace node_field {
constexpr std::uint32_t input = 1;
constexpr std::uint32_t output = 2;
constexpr std::uint32_t op_type = 4;
constexpr std::uint32_t attribute = 5;
constexpr std::uint32_t domain = 7;
}  // namespace node_field
namespace attribute_field {
constexpr std::uint32_t name = 1;
constexpr std::uint32_t f = 2;
constexpr std::uint32_t i = 3;
constexpr std::uint32_t s = 4;
constexpr std::uint32_t t = 5;
constexpr std::uint32_t g = 6;
constexpr std::uint32_t ints = 8;
constexpr std::uint32_t graphs = 11;
constexpr std::uint32_t type = 20;
constexpr std::uint64_t type_float = 1;
constexpr std::uint64_t type_tensor = 4;
}  // namespace attribute_field
namespace tensor_field {
constexpr std::uint32_t dims = 1;
constexpr std::uint32_t data_type = 2;
constexpr std::uint32_t float_data = 4;
constexpr std::uint32_t name = 8;
constexpr std::uint32_t raw_data = 9;
constexpr std::uint32_t external_data = 13;
constexpr std::uint32_t data_location = 14;
constexpr std::uint64_t type_float = 1;
}  // namespace tensor_field

// read_tensor makes sure that values.size() is the product of dims, where empty dims mean a scalar
// with one value. The folds change values in place and leave dims alone, so their tensors keep to
// this too.
struct tensor {
  std::vector<std::int64_t> dims;
  std::vector<float> values;
};

// The string_views point into the model's bytes, so an attribute, and a node that holds one, must
// not outlive the buffer given to fold_graph. The optionals tell an absent number from a zero,
// which matters when a "min" is compared with 0.
struct attribute {
  std::string_view name;
  std::optional<float> f;
  std::optional<std::int64_t> i;
  std::string_view s;
  std::string_view t;
  std::vector<std::int64_t> ints;
  bool has_graph = false;
};

// Decoded just far enough to be matched and rewired. `attributes` is for reading: write_node emits
// `rest`, so a change to `attributes` alone does not reach the output. Nodes built during folding
// fill `rest` and leave `attributes` empty.
struct node {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::string op_type;
  std::string domain;
  std::vector<attribute> attributes;
  // Every field but the inputs, outputs and operator, as read: name, attributes, domain.
  std::string rest;
  // Marked instead of erased, so that the indices in consumers_ and in the loops of fold() stay
  // valid.
  bool removed = false;
};

float float_of(std::uint64_t bits) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
}

// Returns nothing for a tensor the folds cannot use: another element type, external data, or a
// size that disagrees with its dims. fold_graph takes that as "value not known", not as a broken
// model, and chains that need the value stay unfolded.
std::optional<tensor> read_tensor(std::string_view bytes, std::string* name = nullptr) {
  const auto fields = protobuf::read_fields(bytes);
  if (!fields) return {};
  tensor t;
  std::uint64_t type = 0;
  std::string_view raw;
  bool has_raw = false;
  for (const auto& f : *fields) {
    switch (f.number) {
      case tensor_field::dims:
        // Protobuf lets a repeated number arrive as one field per element or packed into one byte
        // string. Both forms are read, here and for float_data and ints.
        if (f.type == wire_type::varint) {
          t.dims.push_back(static_cast<std::int64_t>(f.value));
        } else if (f.type == wire_type::bytes) {
          const auto dims = protobuf::read_packed_varints(f.bytes);
          if (!dims) return {};
          for (const auto d : *dims) t.dims.push_back(static_cast<std::int64_t>(d));
        }
        break;
      case tensor_field::data_type:
        type = f.value;
        break;
      case tensor_field::float_data:
        if (f.type == wire_type::fixed32) {
          t.values.push_back(float_of(f.value));
        } else if (f.type == wire_type::bytes) {
          if (f.bytes.size() % 4 != 0) return {};
          // Packed floats have the same bytes as raw_data, so they share its path below.
          raw = f.bytes;
          has_raw = true;
        }
        break;
      case tensor_field::name:
        if (name != nullptr) *name = std::string(f.bytes);
        break;
      case tensor_field::raw_data:
        raw = f.bytes;
        has_raw = true;
        break;
      case tensor_field::external_data:
      case tensor_field::data_location:
        // Values kept outside the model cannot be read from these bytes; the presence of either
        // field is enough to give the tensor up.
        return {};
      default:
        break;
    }
  }
  if (type != tensor_field::type_float || raw.size() % 4 != 0) return {};
  if (has_raw) {
    // Little-endian floats, as the format stores them and as the processors this runs on are.
    t.values.resize(raw.size() / 4);
    // Copied rather than cast: `raw` can start at any offset in the model, with no promise of
    // float alignment.
    std::memcpy(t.values.data(), raw.data(), raw.size());
  }
  // Starts at 1 so that empty dims ask for one value. Dims {2, 3} ask for 6 values, which is 24
  // bytes of raw data.
  std::int64_t count = 1;
  for (const auto d : t.dims) {
    if (d < 0) return {};
    count *= d;
  }
  if (static_cast<std::size_t>(count) != t.values.size()) return {};
  return t;
}

std::optional<attribute> read_attribute(std::string_view bytes) {
  const auto fields = protobuf::read_fields(bytes);
  if (!fields) return {};
  attribute a;
  for (const auto& f : *fields) {
    switch (f.number) {
      case attribute_field::name:
        a.name = f.bytes;
        break;
      case attribute_field::f:
        if (f.type == wire_type::fixed32) a.f = float_of(f.value);
        break;
      case attribute_field::i:
        a.i = static_cast<std::int64_t>(f.value);
        break;
      case attribute_field::s:
        a.s = f.bytes;
        break;
      case attribute_field::t:
        a.t = f.bytes;
        break;
      case attribute_field::g:
      case attribute_field::graphs:
        a.has_graph = true;
        break;
      case attribute_field::ints:
        if (f.type == wire_type::varint) {
          a.ints.push_back(static_cast<std::int64_t>(f.value));
        } else if (f.type == wire_type::bytes) {
          const auto values = protobuf::read_packed_varints(f.bytes);
          if (!values) return {};
          for (const auto v : *values) a.ints.push_back(static_cast<std::int64_t>(v));
        }
        break;
      default:
        break;
    }
  }
  return a;
}

// In the switch, `continue` skips the append to `rest` and `break` reaches it. Attributes and
// domain are thus both decoded and kept as raw bytes, while inputs, outputs and operator are left
// for write_node to encode from their members.
std::optional<node> read_node(std::string_view bytes) {
  const auto fields = protobuf::read_fields(bytes);
  if (!fields) return {};
  node n;
  for (const auto& f : *fields) {
    switch (f.number) {
      case node_field::input:
        n.inputs.emplace_back(f.bytes);
        continue;
      case node_field::output:
        n.outputs.emplace_back(f.bytes);
        continue;
      case node_field::op_type:
        n.op_type = std::string(f.bytes);
        continue;
      case node_field::attribute: {
        auto a = read_attribute(f.bytes);
        // A subgraph may read tensors of the outer graph by name, and count_consumers would not
        // see those reads, so a tensor could look singly used when it is not. One such node leaves
        // the whole model unfolded.
        if (!a || a->has_graph) return {};
        n.attributes.push_back(*a);
        break;
      }
      case node_field::domain:
        n.domain = std::string(f.bytes);
        break;
      default:
        break;
    }
    n.rest.append(f.whole);
  }
  return n;
}

// The order of inputs and of outputs must be kept, since an operand is known by its position. The
// order between different fields is free in protobuf, so `rest` can simply follow.
void write_node(std::string& out, const node& n) {
  std::string bytes;
  for (const auto& input : n.inputs) protobuf::write_bytes_field(bytes, node_field::input, input);
  for (const auto& output : n.outputs)
    protobuf::write_bytes_field(bytes, node_field::output, output);
  protobuf::write_bytes_field(bytes, node_field::op_type, n.op_type);
  bytes += n.rest;
  protobuf::write_bytes_field(out, graph_field::node, bytes);
}

// Returns a complete encoded node field, tag included, ready to be appended to node::rest.
std::string float_attribute(std::string_view name, float value) {
  std::string a;
  protobuf::write_bytes_field(a, attribute_field::name, name);
  protobuf::write_fixed32_field(a, attribute_field::f, std::bit_cast<std::uint32_t>(value));
  protobuf::write_varint_field(a, attribute_field::type, attribute_field::type_float);
  std::string field;
  protobuf::write_bytes_field(field, node_field::attribute, a);
  return field;
}

// Nests the tensor in a "value" attribute and that in the node. The node's output carries the
// name, so a Conv can list it as an input like any other tensor.
node constant_node(const std::string& name, const tensor& t) {
  std::string tensor_bytes;
  for (const auto d : t.dims)
    protobuf::write_varint_field(tensor_bytes, tensor_field::dims, static_cast<std::uint64_t>(d));
  protobuf::write_varint_field(tensor_bytes, tensor_field::data_type, tensor_field::type_float);
  protobuf::write_bytes_field(tensor_bytes, tensor_field::name, name);
  std::string raw(t.values.size() * 4, '\0');
  std::memcpy(raw.data(), t.values.data(), raw.size());
  protobuf::write_bytes_field(tensor_bytes, tensor_field::raw_data, raw);
  std::string a;
  protobuf::write_bytes_field(a, attribute_field::name, "value");
  protobuf::write_bytes_field(a, attribute_field::t, tensor_bytes);
  protobuf::write_varint_field(a, attribute_field::type, attribute_field::type_tensor);
  node n;
  n.outputs = {name};
  n.op_type = "Constant";
  protobuf::write_bytes_field(n.rest, node_field::attribute, a);
  return n;
}

const attribute* find_attribute(const node& n, std::string_view name) {
  for (const auto& a : n.attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// nodes_ neither grows nor shrinks after construction; new constants go to added_. The fold
// methods hold references into nodes_ while they add constants, and consumers_ holds indices into
// it, so both depend on this.
class graph_folder {
 public:
  explicit graph_folder(std::vector<node> nodes, std::map<std::string, tensor> constants,
                        std::set<std::string> outputs)
      : nodes_(std::move(nodes)), constants_(std::move(constants)), outputs_(std::move(outputs)) {
    for (const auto& n : nodes_) {
      names_.insert(n.inputs.begin(), n.inputs.end());
      names_.insert(n.outputs.begin(), n.outputs.end());
    }
    count_consumers();
  }

  // The order decides who gets a Mul and Add between two Convs: the earlier Conv is tried first,
  // as it may have any kernel, and the last pass takes pairs still left before a 1 x 1 Conv. Each
  // pass visits an index once, so a Conv absorbs at most one pair that follows it.
  int fold() {
    int folds = 0;
    for (std::size_t i = 0; i < nodes_.size(); ++i) folds += fold_affine_after(i);
    for (std::size_t i = 0; i < nodes_.size(); ++i) folds += fold_hard_swish(i);
    for (std::size_t i = 0; i < nodes_.size(); ++i) folds += fold_affine_before(i);
    return folds;
  }

  // The new constants first: they depend on nothing, and the nodes stay in topological order.
  // The constants that the folds replaced are left out, so that the model is no larger.
  void write_nodes(std::string& out) const {
    // A constant added by one fold can be replaced by a later one: a Conv folded with the pair
    // after it and then with the pair before it gets two sets of weights, and the first has no
    // reader left.
    for (const auto& n : added_) {
      if (!unused_constant(n)) write_node(out, n);
    }
    for (const auto& n : nodes_) {
      if (!n.removed && !unused_constant(n)) write_node(out, n);
    }
  }

 private:
  // A name that nothing reads gets no entry, which unused_constant relies on. A node that reads a
  // tensor twice is entered twice, so Mul(x, x) does not pass for a single reader in
  // only_consumer.
  void count_consumers() {
    consumers_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].removed) continue;
      for (const auto& input : nodes_[i].inputs) consumers_[input].push_back(i);
    }
  }

  // The one node that reads `name`, of type `op_type`, when nothing else reads it.
  std::optional<std::size_t> only_consumer(const std::string& name,
                                           std::string_view op_type) const {
    // A graph output must still exist under its name afterwards, so a chain cannot run through
    // one. It may end in one, since the surviving node takes over that name.
    if (outputs_.count(name) != 0) return {};
    const auto found = consumers_.find(name);
    if (found == consumers_.end() || found->second.size() != 1) return {};
    const auto i = found->second.front();
    const auto& n = nodes_[i];
    // The empty domain is the standard ONNX operator set; the same operator name in another domain
    // may compute something else.
    if (n.removed || n.op_type != op_type || !n.domain.empty()) return {};
    return i;
  }

  // Any shape with one value will do, {} as well as {1} or {1, 1, 1, 1}. A per-channel constant
  // with several values gives nothing, and its chain stays as it is.
  std::optional<float> scalar(const std::string& name) const {
    const auto found = constants_.find(name);
    if (found == constants_.end() || found->second.values.size() != 1) return {};
    return found->second.values.front();
  }

  // The operand of a binary node other than `x`, as a scalar constant.
  std::optional<float> scalar_operand(const node& n, const std::string& x) const {
    if (n.inputs.size() != 2) return {};
    // Either order is accepted because Mul and Add commute. With x on both sides, as in x + x,
    // there is no constant operand and the result is empty.
    if (n.inputs[0] == x && n.inputs[1] != x) return scalar(n.inputs[1]);
    if (n.inputs[1] == x && n.inputs[0] != x) return scalar(n.inputs[0]);
    return {};
  }

  // The Mul and Add by scalars that follow `x` (Mul, then Add): their indices and values.
  struct affine {
    std::size_t mul = 0;
    std::size_t add = 0;
    float scale = 1;
    float shift = 0;
  };
  std::optional<affine> affine_after(const std::string& x) const {
    const auto mul = only_consumer(x, "Mul");
    if (!mul) return {};
    const auto scale = scalar_operand(nodes_[*mul], x);
    if (!scale) return {};
    const auto add = only_consumer(nodes_[*mul].outputs.front(), "Add");
    if (!add) return {};
    const auto shift = scalar_operand(nodes_[*add], nodes_[*mul].outputs.front());
    if (!shift) return {};
    return affine{*mul, *add, *scale, *shift};
  }

  // The weights and bias of a Conv whose weights are constants, with the bias as zeros where it
  // has none.
  std::optional<std::pair<tensor, tensor>> conv_weights(const node& conv) const {
    if (conv.inputs.size() < 2 || conv.inputs.size() > 3) return {};
    const auto w = constants_.find(conv.inputs[1]);
    // Three dims are the least a Conv has: output channels, input channels per group and one
    // spatial size. A positive dims[0] also keeps the bias from being empty, and
    // fold_affine_before divides by its size.
    if (w == constants_.end() || w->second.dims.size() < 3 || w->second.dims[0] <= 0) return {};
    tensor bias{{w->second.dims[0]},
                std::vector<float>(static_cast<std::size_t>(w->second.dims[0]), 0.0f)};
    if (conv.inputs.size() == 3) {
      const auto b = constants_.find(conv.inputs[2]);
      if (b == constants_.end() || b->second.values.size() != bias.values.size()) return {};
      bias = b->second;
    }
    // These are copies, which the folds then edit; other nodes may read the same constants and
    // must keep the old values.
    return std::pair{w->second, bias};
  }

  // constants_ is updated together with added_, so that a later fold of the same Conv starts from
  // the folded weights and not from the first ones.
  void set_conv_weights(node& conv, tensor w, tensor bias) {
    const auto weights_name = fresh_name(conv.outputs.front() + ".folded_weights");
    const auto bias_name = fresh_name(conv.outputs.front() + ".folded_bias");
    added_.push_back(constant_node(weights_name, w));
    added_.push_back(constant_node(bias_name, bias));
    constants_[weights_name] = std::move(w);
    constants_[bias_name] = std::move(bias);
    // Makes room for the bias where the Conv had two inputs.
    conv.inputs.resize(3);
    conv.inputs[1] = weights_name;
    conv.inputs[2] = bias_name;
  }

  // If "y.folded_weights" is taken, "y.folded_weights.1" is tried next, and so on. The name is
  // recorded at once, so the next call cannot return it again.
  std::string fresh_name(const std::string& base) {
    auto name = base;
    for (int k = 1; names_.count(name) != 0 || constants_.count(name) != 0; ++k)
      name = base + "." + std::to_string(k);
    names_.insert(name);
    return name;
  }

  // The consumer map still counts this node until count_consumers runs, so a fold that removes
  // nodes must end with that call.
  void remove(std::size_t i) { nodes_[i].removed = true; }

  bool unused_constant(const node& n) const {
    return n.op_type == "Constant" && n.domain.empty() && n.outputs.size() == 1 &&
           consumers_.count(n.outputs.front()) == 0 && outputs_.count(n.outputs.front()) == 0;
  }

  // a * conv(x) + b = conv'(x), with the weights times a and the bias times a plus b.
  int fold_affine_after(std::size_t i) {
    auto& conv = nodes_[i];
    if (conv.removed || conv.op_type != "Conv" || !conv.domain.empty() || conv.outputs.size() != 1)
      return 0;
    const auto chain = affine_after(conv.outputs.front());
    if (!chain) return 0;
    auto weights = conv_weights(conv);
    if (!weights) return 0;
    auto& [w, bias] = *weights;
    // With weight 2, bias 1, scale 3 and shift 4, 3 * (2x + 1) + 4 = 6x + 7: the loops give weight
    // 6 and bias 1 * 3 + 4 = 7. Kernel, padding and groups do not matter, because the pair acts on
    // the finished output.
    for (auto& v : w.values) v *= chain->scale;
    for (auto& v : bias.values) v = v * chain->scale + chain->shift;
    set_conv_weights(conv, std::move(w), std::move(bias));
    // The Conv now produces the tensor that the Add did, so its readers need no rewiring.
    conv.outputs.front() = nodes_[chain->add].outputs.front();
    remove(chain->mul);
    remove(chain->add);
    count_consumers();
    return 1;
  }

  // x * clip(x + 3, 0, 6) / 6 = x * hard_sigmoid(x) with alpha 1/6 and beta 1/2.
  int fold_hard_swish(std::size_t i) {
    auto& add = nodes_[i];
    if (add.removed || add.op_type != "Add" || !add.domain.empty() || add.inputs.size() != 2)
      return 0;
    // If neither input is a scalar constant, x becomes the second input, and the next line finds
    // no 3 and stops: an empty optional is unequal to any number.
    const auto& x = scalar(add.inputs[1]) ? add.inputs[0] : add.inputs[1];
    if (scalar_operand(add, x) != 3.0f) return 0;
    const auto clip = only_consumer(add.outputs.front(), "Clip");
    if (!clip || !clips_to(nodes_[*clip], 0.0f, 6.0f)) return 0;
    const auto mul = only_consumer(nodes_[*clip].outputs.front(), "Mul");
    if (!mul) return 0;
    const auto& product = nodes_[*mul].inputs;
    // The product must use the same x that entered the Add. Other readers of x do no harm, since x
    // itself stays.
    if (product.size() != 2 || !((product[0] == x && product[1] == nodes_[*clip].outputs.front()) ||
                                 (product[1] == x && product[0] == nodes_[*clip].outputs.front())))
      return 0;
    const auto div = only_consumer(nodes_[*mul].outputs.front(), "Div");
    // Unlike Mul, Div is not commutative: the product must be the dividend and 6 the divisor.
    if (!div || nodes_[*div].inputs.size() != 2 ||
        nodes_[*div].inputs[0] != nodes_[*mul].outputs.front() ||
        scalar(nodes_[*div].inputs[1]) != 6.0f)
      return 0;

    // A copy, because x refers to a string inside `add`, which is overwritten below.
    const std::string input = x;
    const auto gate = fresh_name(add.outputs.front() + ".hard_sigmoid");
    node sigmoid;
    sigmoid.inputs = {input};
    sigmoid.outputs = {gate};
    sigmoid.op_type = "HardSigmoid";
    // The division by 6 moves into the gate: (x + 3) / 6 = x / 6 + 1/2, held to 0..1. For x = 1
    // the old chain gives 1 * 4 / 6 and the new one 1 * (1/6 + 1/2), both 2/3.
    sigmoid.rest = float_attribute("alpha", 1.0f / 6.0f) + float_attribute("beta", 0.5f);
    // The sigmoid takes the Add's slot, after whatever makes x and before the Mul that reads the
    // gate, so the topological order holds.
    add = std::move(sigmoid);
    auto& swish = nodes_[*mul];
    swish.inputs = {input, gate};
    swish.outputs = {nodes_[*div].outputs.front()};
    remove(*clip);
    remove(*div);
    count_consumers();
    return 1;
  }

  // Bounds that are missing or not known constants count as no match, since the comparisons with
  // empty optionals are false.
  bool clips_to(const node& clip, float low, float high) const {
    if (clip.inputs.size() == 3) {
      // From opset 11 the bounds are inputs.
      return scalar(clip.inputs[1]) == low && scalar(clip.inputs[2]) == high;
    }
    if (clip.inputs.size() != 1) return false;
    const auto* min = find_attribute(clip, "min");
    const auto* max = find_attribute(clip, "max");
    return min != nullptr && max != nullptr && min->f == low && max->f == high;
  }

  // conv(a * x + b) = conv'(x) for a 1 x 1 convolution without padding or groups: the weights
  // times a, and the bias plus b times the sum of each output channel's weights. (With padding the
  // border would see the padding's zeros, not b.)
  int fold_affine_before(std::size_t i) {
    const auto& mul = nodes_[i];
    if (mul.removed || mul.op_type != "Mul" || !mul.domain.empty() || mul.inputs.size() != 2)
      return 0;
    const auto& x = scalar(mul.inputs[1]) ? mul.inputs[0] : mul.inputs[1];
    const auto scale = scalar_operand(mul, x);
    if (!scale) return 0;
    const auto add = only_consumer(mul.outputs.front(), "Add");
    if (!add) return 0;
    const auto shift = scalar_operand(nodes_[*add], mul.outputs.front());
    if (!shift) return 0;
    const auto conv_index = only_consumer(nodes_[*add].outputs.front(), "Conv");
    if (!conv_index) return 0;
    auto& conv = nodes_[*conv_index];
    // The sum must be the Conv's data input; a Conv can also read a tensor as its weights or bias,
    // where this identity does not hold.
    if (conv.inputs.front() != nodes_[*add].outputs.front() || !pointwise(conv)) return 0;
    auto weights = conv_weights(conv);
    if (!weights) return 0;
    auto& [w, bias] = *weights;
    const std::size_t per_output = w.values.size() / bias.values.size();
    for (std::size_t o = 0; o < bias.values.size(); ++o) {
      // Must come before the weights are scaled. With weights 1 and 2, bias 1, a = 2 and b = 3,
      // the sum is 3 and the bias becomes 1 + 3 * 3 = 10; the weights then become 2 and 4. Summing
      // the scaled weights would give 1 + 3 * 6 = 19.
      double sum = 0;
      for (std::size_t k = 0; k < per_output; ++k) sum += w.values[o * per_output + k];
      bias.values[o] += static_cast<float>(*shift * sum);
    }
    for (auto& v : w.values) v *= *scale;
    const std::string input = x;
    set_conv_weights(conv, std::move(w), std::move(bias));
    conv.inputs.front() = input;
    remove(i);
    remove(*add);
    count_consumers();
    return 1;
  }

  // Strides are not looked at: a 1 x 1 kernel reads one position at a time, and b is the same at
  // each of them.
  bool pointwise(const node& conv) const {
    const auto weights = constants_.find(conv.inputs.size() > 1 ? conv.inputs[1] : std::string());
    if (weights == constants_.end() || weights->second.dims.size() != 4 ||
        weights->second.dims[2] != 1 || weights->second.dims[3] != 1)
      return false;
    // No attribute means the default of one group. One without an integer value is refused, as an
    // empty optional differs from 1.
    if (const auto* group = find_attribute(conv, "group"); group != nullptr && group->i != 1)
      return false;
    if (const auto* pads = find_attribute(conv, "pads"); pads != nullptr) {
      if (std::any_of(pads->ints.begin(), pads->ints.end(), [](std::int64_t p) { return p != 0; }))
        return false;
    }
    if (const auto* pad = find_attribute(conv, "auto_pad");
        pad != nullptr && !pad->s.empty() && pad->s != "NOTSET" && pad->s != "VALID")
      return false;
    return true;
  }

  std::vector<node> nodes_;
  std::vector<node> added_;
  std::map<std::string, tensor> constants_;
  std::set<std::string> outputs_;
  // Every tensor name in the graph, so that a new one is new.
  std::set<std::string> names_;
  // From tensor name to the indices in nodes_ of the nodes that read it, with removed nodes left
  // out as of the last count.
  std::map<std::string, std::vector<std::size_t>> consumers_;
};

// Returns nothing both when the model cannot be decoded and when no fold applies; the caller
// treats the two alike.
std::optional<folded_model> fold_graph(std::string_view model) {
  const auto model_fields = protobuf::read_fields(model);
  if (!model_fields) return {};
  const field* graph = nullptr;
  for (const auto& f : *model_fields) {
    if (f.number == model_field::graph && f.type == wire_type::bytes) {
      if (graph != nullptr) return {};
      // Points into model_fields, and the last loop finds the graph again by this address, so that
      // vector must not change in between.
      graph = &f;
    }
  }
  if (graph == nullptr) return {};
  const auto graph_fields = protobuf::read_fields(graph->bytes);
  if (!graph_fields) return {};

  std::vector<node> nodes;
  std::map<std::string, tensor> constants;
  std::set<std::string> outputs;
  for (const auto& f : *graph_fields) {
    if (f.type != wire_type::bytes) continue;
    if (f.number == graph_field::node) {
      auto n = read_node(f.bytes);
      if (!n) return {};
      if (n->op_type == "Constant" && n->domain.empty() && n->outputs.size() == 1) {
        if (const auto* value = find_attribute(*n, "value");
            value != nullptr && !value->t.empty()) {
          // A Constant that is not a readable float tensor still goes into `nodes` below; it just
          // cannot take part in a fold.
          if (auto t = read_tensor(value->t)) constants[n->outputs.front()] = std::move(*t);
        }
      }
      nodes.push_back(std::move(*n));
    } else if (f.number == graph_field::initializer) {
      std::string name;
      if (auto t = read_tensor(f.bytes, &name); t && !name.empty()) constants[name] = std::move(*t);
    } else if (f.number == graph_field::output) {
      const auto value_info = protobuf::read_fields(f.bytes);
      if (!value_info) return {};
      for (const auto& v : *value_info) {
        if (v.number == 1 && v.type == wire_type::bytes) outputs.emplace(v.bytes);
      }
    }
  }

  graph_folder folder(std::move(nodes), std::move(constants), std::move(outputs));
  const int folds = folder.fold();
  if (folds == 0) return {};

  std::string new_graph;
  bool nodes_written = false;
  // The nodes are written together where the first one stood. Other graph fields, initializers
  // included, are copied byte for byte in their old order.
  for (const auto& f : *graph_fields) {
    if (f.number == graph_field::node && f.type == wire_type::bytes) {
      if (!nodes_written) folder.write_nodes(new_graph);
      nodes_written = true;
    } else {
      new_graph.append(f.whole);
    }
  }
  folded_model folded;
  folded.folds = folds;
  for (const auto& f : *model_fields) {
    if (&f == graph) {
      protobuf::write_bytes_field(folded.bytes, model_field::graph, new_graph);
    } else {
      folded.bytes.append(f.whole);
    }
  }
  return folded;
}

}  // namespace

folded_model fold_elementwise_chains(std::string_view model) {
  if (auto folded = fold_graph(model)) return std::move(*folded);
  return {std::string(model), 0};
}

}  // namespace clipboard_host::recognition
