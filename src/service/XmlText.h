#pragma once

#include <pugixml.hpp>

#include <string>

namespace pb::xml {

// The text content of a node: the character data of all its descendants, in
// document order. Walks without recursion, so nesting depth costs no stack.
inline std::string textContent(const pugi::xml_node& node) {
    struct Collector : pugi::xml_tree_walker {
        std::string text;
        bool for_each(pugi::xml_node& n) override {
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                text += n.value();
            return true;
        }
    } collector;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        return node.value();
    pugi::xml_node walked = node;
    walked.traverse(collector);
    return collector.text;
}

} // namespace pb::xml
