// The bundle's Turtle read back as hosts read it, through lilv: the project
// and its description, the release's version, the features, the
// two stereo groups with each audio port's side, a comment on every port,
// the toggle's default and the one port a host may leave unconnected.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include "module/pin_set.h"

namespace {

// Loads the LV2 bundle into one lilv world and checks what lilv reports against macros set outside
// the code and against the module's pin table. The world and the plugin are static: they are set
// up before the first test and released after the last, and the tests only read them. Small
// helpers join a prefix and a local name into a URI, look it up on a subject or a port, and return
// text that outlives the lilv nodes it came from. A missing value comes back as an empty string,
// so most checks compare strings rather than pointers.
constexpr const char* lv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* pg = "http://lv2plug.in/ns/ext/port-groups#";
constexpr const char* rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* rdfs = "http://www.w3.org/2000/01/rdf-schema#";
constexpr const char* doap = "http://usefulinc.com/ns/doap#";

class Bundle : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, VESK_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, VESK_LV2_PLUGIN_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        // lilv reads a plug-in's own data at its first query of the plug-in;
        // read it now, so that every case sees it whatever order they run in.
        if (plugin != nullptr)
            lilv_plugin_verify(plugin);
    }
    static void TearDownTestSuite() { lilv_world_free(world); }

    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // plugin without a null check of their own.
    void SetUp() override { ASSERT_NE(plugin, nullptr) << "no " VESK_LV2_PLUGIN_URI " in " VESK_LV2_BUNDLE; }

    // A node owned by the test.
    struct Node {
        LilvNode* node;
        explicit Node(LilvNode* node) : node(node) {}
        ~Node() { lilv_node_free(node); }
        // A copy would free the same lilv node twice, so a Node can't be copied.
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        // Null stands for "not found" and gives an empty string; building a std::string from a
        // null pointer would be undefined. The result is a copy and stays valid after the node is
        // freed.
        std::string text() const { return node == nullptr ? "" : lilv_node_as_string(node); }
    };
    // The caller owns the returned node, so each use wraps it in a Node. For example, lv2 and
    // "isLive" join to the prefix with isLive after the #.
    static LilvNode* uri(const char* prefix, const char* name)
    {
        return lilv_new_uri(world, (std::string(prefix) + name).c_str());
    }
    // The one object of subject and predicate, as text; empty when none.
    static std::string object(const LilvNode* subject, const char* prefix, const char* name)
    {
        Node predicate(uri(prefix, name));
        // The temporary Node lives until the end of the return expression, so the text is copied
        // before the node is freed. With several matching objects lilv hands back just one, so
        // this look-up doesn't prove that a value is unique.
        return Node(lilv_world_get(world, subject, predicate.node, nullptr)).text();
    }
    static bool holds(const LilvNode* subject, const char* prefix, const char* name, const char* objectUri)
    {
        Node predicate(uri(prefix, name)), value(lilv_new_uri(world, objectUri));
        // Asks for the exact triple, which suits a predicate with several objects, where object()
        // would return only one of them.
        return lilv_world_ask(world, subject, predicate.node, value.node);
    }
    static const LilvPort* port(const char* symbol)
    {
        Node name(lilv_new_string(world, symbol));
        // The port belongs to the plugin and outlives the name node; null means that no port has
        // this symbol.
        return lilv_plugin_get_port_by_symbol(plugin, name.node);
    }
    static std::string portObject(const LilvPort* port, const char* prefix, const char* name)
    {
        Node predicate(uri(prefix, name));
        LilvNodes* values = lilv_port_get_value(plugin, port, predicate.node);
        // Unlike object(), this insists on exactly one value: none and two both give an empty
        // string, so a duplicated statement fails the comparison too. The text is copied before
        // the collection that owns it is freed.
        std::string text = values != nullptr && lilv_nodes_size(values) == 1
                               ? lilv_node_as_string(lilv_nodes_get_first(values))
                               : "";
        lilv_nodes_free(values);
        return text;
    }

    static LilvWorld* world;
    static const LilvPlugin* plugin;
};

LilvWorld* Bundle::world = nullptr;
const LilvPlugin* Bundle::plugin = nullptr;

TEST_F(Bundle, NamesItsProjectAndDescribesItself)
{
    EXPECT_EQ(Node(lilv_plugin_get_name(plugin)).text(), "Vesk-Reverb");
    // This URI node is borrowed from the plugin and isn't wrapped in a Node, while the name,
    // project and author nodes are the caller's to free.
    const LilvNode* self = lilv_plugin_get_uri(plugin);
    EXPECT_FALSE(object(self, doap, "shortdesc").empty());
    EXPECT_FALSE(object(self, rdfs, "comment").empty());
    EXPECT_FALSE(object(self, doap, "license").empty());
    Node project(lilv_plugin_get_project(plugin));
    // Fatal, because the look-ups below use the project as their subject.
    ASSERT_NE(project.node, nullptr) << "no lv2:project";
    EXPECT_EQ(project.text(), VESK_LV2_PROJECT_URI);
    EXPECT_EQ(object(project.node, doap, "name"), "Vesk-Reverb");
    EXPECT_FALSE(object(project.node, doap, "shortdesc").empty());
    EXPECT_EQ(Node(lilv_plugin_get_author_name(plugin)).text(), "The Vesk-Reverb authors");
}

// The Turtle's version pair, as lilv reads it, is the release's minor and
// micro number: a bundle left behind by a version change shows here.
TEST_F(Bundle, CarriesTheProjectsReleaseVersion)
{
    const LilvNode* self = lilv_plugin_get_uri(plugin);
    EXPECT_EQ(object(self, lv2, "minorVersion"), VESK_VERSION_MINOR);
    EXPECT_EQ(object(self, lv2, "microVersion"), VESK_VERSION_PATCH);
}

// Fit for live use and hard real time, and no feature required; hosts are
// asked not to split runs for automation.
TEST_F(Bundle, RequiresNoFeatureAndIsLive)
{
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    for (const char* feature : {"isLive", "hardRTCapable"}) {
        Node wanted(uri(lv2, feature));
        EXPECT_TRUE(lilv_plugin_has_feature(plugin, wanted.node)) << feature;
    }
    Node coarse(lilv_new_uri(world, "http://lv2plug.in/ns/ext/buf-size#coarseBlockLength"));
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, coarse.node));
}

TEST_F(Bundle, GroupsTheAudioPortsAsTwoStereoPairs)
{
    const std::string in = VESK_LV2_PLUGIN_URI "#in", out = VESK_LV2_PLUGIN_URI "#out";
    struct Audio {
        const char* symbol;
        std::string group;
        const char* side;
    };
    const Audio ports[] = {
        {"l_in", in, "left"}, {"r_in", in, "right"}, {"l_out", out, "left"}, {"r_out", out, "right"}};
    for (const Audio& audio : ports) {
        SCOPED_TRACE(audio.symbol);
        const LilvPort* p = port(audio.symbol);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(portObject(p, pg, "group"), audio.group);
        EXPECT_EQ(portObject(p, lv2, "designation"), std::string(pg) + audio.side);
    }
    const LilvNode* self = lilv_plugin_get_uri(plugin);
    EXPECT_EQ(object(self, pg, "mainInput"), in);
    EXPECT_EQ(object(self, pg, "mainOutput"), out);
    for (const std::string& group : {in, out}) {
        SCOPED_TRACE(group);
        Node node(lilv_new_uri(world, group.c_str()));
        // The group has two types, StereoGroup and its direction, so holds() checks each one
        // separately.
        EXPECT_TRUE(holds(node.node, rdf, "type", (std::string(pg) + "StereoGroup").c_str()));
        EXPECT_TRUE(holds(node.node, rdf, "type",
                          (std::string(pg) + (group == in ? "InputGroup" : "OutputGroup")).c_str()));
        EXPECT_FALSE(object(node.node, lv2, "symbol").empty());
    }
    Node outNode(lilv_new_uri(world, out.c_str()));
    // The output group names the input group as its source, which ties the two pairs together.
    EXPECT_EQ(object(outNode.node, pg, "source"), in);
}

// A comment for every port; none may be left unconnected (a host that
// mishandles it feeds an output back into the port); the toggle's default
// reads as on, and Use Sleep Mode? is a toggle.
TEST_F(Bundle, DescribesEveryPortForItsUser)
{
    Node optional(uri(lv2, "connectionOptional")), toggled(uri(lv2, "toggled"));
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), static_cast<std::uint32_t>(vesk::PIN_SET_SIZE));
    for (int index = 0; index < vesk::PIN_SET_SIZE; ++index) {
        const char* symbol = vesk::pinSet[index].symbol;
        SCOPED_TRACE(symbol);
        const LilvPort* p = port(symbol);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(portObject(p, rdfs, "comment").empty());
        EXPECT_FALSE(lilv_port_has_property(plugin, p, optional.node));
    }
    const LilvPort* sleep = port("use_sleep_mode");
    ASSERT_NE(sleep, nullptr);
    EXPECT_TRUE(lilv_port_has_property(plugin, sleep, toggled.node));
    LilvNode *fallback = nullptr, *low = nullptr, *high = nullptr;
    lilv_port_get_range(plugin, sleep, &fallback, &low, &high);
    ASSERT_NE(fallback, nullptr) << "no default a host can read";
    EXPECT_EQ(lilv_node_as_float(fallback), 1.0f);
    EXPECT_EQ(lilv_node_as_float(low), 0.0f);
    EXPECT_EQ(lilv_node_as_float(high), 1.0f);
    lilv_node_free(fallback);
    lilv_node_free(low);
    lilv_node_free(high);
}

} // namespace
