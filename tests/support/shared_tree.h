// Page trees that name a node from several places (a page or a subtree in
// two /Kids arrays, or twice in one), with a /Count that counts every
// occurrence or each page once, and a cycle: the sources of the tests of both
// reading roads and of both copiers.
//
// Objects: 1 catalog, 2 root, 3 and 4 intermediate nodes, 10, 11, 12 the
// pages Alpha, Bravo and Charlie, 20 their font, 30, 31, 32 their contents
// (a number the tree does not use holds null).
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace shared_tree {

// The word that page object n (10, 11, 12) shows.
inline std::string word(int page_object) {
    static const char* const kWords[] = {"Alpha", "Bravo", "Charlie"};
    return kWords[page_object - 10];
}

// A PDF of the given tree nodes (number -> text) and pages (number -> parent
// number and extra keys), each page drawing its word with the font 20.
inline std::string tree_pdf(const std::map<int, std::string>& nodes, const std::map<int, std::pair<int, std::string>>& pages) {
    std::map<int, std::string> objs = nodes;
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objs[20] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (const auto& [n, p] : pages) {
        objs[n] = "<< /Type /Page /Parent " + std::to_string(p.first) + " 0 R /Contents " + std::to_string(n + 20) +
                  " 0 R " + p.second + " >>";
        const std::string draw = "BT /F1 12 Tf 10 10 Td (" + word(n) + ") Tj ET";
        objs[n + 20] = "<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream";
    }
    std::vector<std::string> list;
    for (int n = 1; n <= objs.rbegin()->first; ++n) list.push_back(objs.count(n) ? objs[n] : "null");
    return folio_test::classic_pdf(list, " /Root 1 0 R ");
}

struct Case {
    const char* name;
    std::string pdf;
    std::vector<int> pages;  // page objects in the order viewers show them
    bool count_each_once;    // /Count counts each page once (readers then differ)
    // Readers differ on the pages (poppler and mutool stop at /Count and
    // leave the last page out, qpdf's page walk gives every page named): both
    // roads refuse the source, and `pages` is what a walk of every name gives.
    bool refused = false;
};

// The root's resources and box, which every page inherits.
inline const char* root_keys() { return "/Resources << /Font << /F1 20 0 R >> >> /MediaBox [0 0 200 200]"; }

inline std::vector<Case> cases() {
    const std::string r = root_keys();
    auto leaf_in_two_kids = [&](int count) {
        return tree_pdf({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count " + std::to_string(count) + " " + r + " >>"},
                         {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R] /Count 2 >>"},
                         {4, "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 12 0 R] /Count 2 >>"}},
                        {{10, {3, ""}}, {11, {3, ""}}, {12, {4, ""}}});
    };
    auto leaf_twice = [&](int count) {
        return tree_pdf({{2, "<< /Type /Pages /Kids [10 0 R 11 0 R 11 0 R 12 0 R] /Count " + std::to_string(count) +
                                 " " + r + " >>"}},
                        {{10, {2, ""}}, {11, {2, ""}}, {12, {2, ""}}});
    };
    auto subtree_twice = [&](int count) {
        return tree_pdf({{2, "<< /Type /Pages /Kids [3 0 R 10 0 R 3 0 R] /Count " + std::to_string(count) + " " + r + " >>"},
                         {3, "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 12 0 R] /Count 2 >>"}},
                        {{10, {2, ""}}, {11, {3, ""}}, {12, {3, ""}}});
    };
    return {
        {"leaf in two /Kids, /Count of every occurrence", leaf_in_two_kids(4), {10, 11, 11, 12}, false},
        // /Count counting each page once: the pages named again would fill it
        // and push Charlie past it, where poppler and mutool leave him out
        // while qpdf's page walk gives him.
        {"leaf in two /Kids, /Count of each page once", leaf_in_two_kids(3), {10, 11, 11, 12}, true, true},
        {"leaf twice in one /Kids, /Count of every occurrence", leaf_twice(4), {10, 11, 11, 12}, false},
        {"leaf twice in one /Kids, /Count of each page once", leaf_twice(3), {10, 11, 11, 12}, true, true},
        {"subtree in two places, /Count of every occurrence", subtree_twice(5), {11, 12, 10, 11, 12}, false},
        // The repeated subtree comes after /Count is reached: the pages are
        // those poppler and mutool show (qpdf's walk refuses the tree).
        {"subtree in two places, /Count of each page once", subtree_twice(3), {11, 12, 10}, true},
        {"node in its own subtree",
         tree_pdf({{2, "<< /Type /Pages /Kids [3 0 R 11 0 R] /Count 2 " + r + " >>"},
                   {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 2 0 R 3 0 R] /Count 1 >>"}},
                  {{10, {3, ""}}, {11, {2, ""}}}),
         {10, 11},
         false},
    };
}

// One page under two parents with different boxes and rotations: the first
// occurrence is 300 x 300 upright, the second 400 x 500 turned by 90.
inline std::string two_parents_pdf() {
    return tree_pdf({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 20 0 R >> >> >>"},
                     {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 /MediaBox [0 0 300 300] >>"},
                     {4, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 /MediaBox [0 0 400 500] /Rotate 90 >>"}},
                    {{10, {3, ""}}});
}

// A tree that names one subtree twice at each of `levels` levels (2^levels
// occurrences of its one page) under a root whose /Count says so.
inline std::string doubling_pdf(int levels, long long count) {
    std::map<int, std::string> nodes;
    nodes[2] = "<< /Type /Pages /Kids [40 0 R] /Count " + std::to_string(count) + " " + root_keys() + " >>";
    for (int i = 0; i < levels; ++i) {
        const std::string next = std::to_string(i + 1 < levels ? 41 + i : 10) + " 0 R";
        nodes[40 + i] = "<< /Type /Pages /Kids [" + next + " " + next + "] >>";
    }
    return tree_pdf(nodes, {{10, {40 + levels - 1, ""}}});
}

}  // namespace shared_tree
