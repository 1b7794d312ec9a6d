#include "service/AnswerReader.h"

#include "service/XmlText.h"

#include <pugixml.hpp>

#include <cstring>
#include <vector>

namespace pb {

namespace {

// Leading and trailing white space is not part of a value.
std::string valueOf(const pugi::xml_node& node) {
    std::string text = xml::textContent(node);
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Element children by position; white space and comments are no children.
std::vector<pugi::xml_node> childrenOf(const pugi::xml_node& element) {
    std::vector<pugi::xml_node> children;
    for (const auto& child : element.children())
        if (child.type() == pugi::node_element)
            children.push_back(child);
    return children;
}

// The root's descendants with the names the decoder looks for, in document order.
struct Elements : pugi::xml_tree_walker {
    std::vector<pugi::xml_node> descrizioneesito, codiceesito, datiserverftp, fileupdate;
    bool for_each(pugi::xml_node& n) override {
        if (n.type() != pugi::node_element)
            return true;
        const char* name = n.name();
        if (std::strcmp(name, "descrizioneesito") == 0)
            descrizioneesito.push_back(n);
        else if (std::strcmp(name, "codiceesito") == 0)
            codiceesito.push_back(n);
        else if (std::strcmp(name, "datiserverftp") == 0)
            datiserverftp.push_back(n);
        else if (std::strcmp(name, "fileupdate") == 0)
            fileupdate.push_back(n);
        return true;
    }
};

} // namespace

void readAnswer(const std::string& answer, UpdateAnswer& response) {
    pugi::xml_document doc;
    // The answer is already text: a declared encoding says how the service
    // stored it, not how these characters are held here.
    if (!doc.load_buffer(answer.data(), answer.size(), pugi::parse_default, pugi::encoding_utf8))
        return;
    pugi::xml_node root = doc.document_element();
    if (!root)
        return;
    Elements found;
    root.traverse(found);

    if (!found.descrizioneesito.empty())
        response.esitorichiesta.descrizioneesito = valueOf(found.descrizioneesito.front());
    if (!found.codiceesito.empty())
        response.esitorichiesta.codiceesito = valueOf(found.codiceesito.front());
    if (response.esitorichiesta.codiceesito != "00")
        return;

    // A later element overwrites only the fields it supplies.
    for (const auto& element : found.datiserverftp) {
        const auto c = childrenOf(element);
        auto& ftp = response.ftpserver;
        std::string* fields[] = {&ftp.ftpserver, &ftp.username, &ftp.password, &ftp.DIRECTORYFILE};
        for (std::size_t i = 0; i < c.size() && i < 4; ++i)
            *fields[i] = valueOf(c[i]);
    }

    response.TabellaUpdate.clear();
    response.TabellaUpdate.reserve(found.fileupdate.size());
    for (const auto& element : found.fileupdate) {
        const auto c = childrenOf(element);
        UpdateFile row;
        // Release comes seventh although the record declares it before build.
        std::string* fields[] = {&row.directoryfile,  &row.descrizionefile, &row.nomefile,
                                 &row.dimensionefile, &row.versionefile,    &row.build,
                                 &row.Release};
        // A row with fewer children keeps the missing fields empty.
        for (std::size_t i = 0; i < c.size() && i < 7; ++i)
            *fields[i] = valueOf(c[i]);
        response.TabellaUpdate.push_back(std::move(row));
    }
}

} // namespace pb
