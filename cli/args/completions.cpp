/*
 * Turns a command tree into completion scripts for bash, zsh, fish, elvish and PowerShell,
 * returned as text. Each generator first flattens the tree into nodes, one per visible command,
 * with the name path and the globals it inherits. From these it writes code that finds the command
 * the typed words lead to, and the candidates to offer there. The joined name path links those two
 * halves, so both must spell it the same way. Nodes point into the tree, which must stay unchanged
 * until the text is built.
 */
#include <functional>

#include "cli/args/generators.h"
#include "cli/args/help.h"

namespace cli::args {
namespace {

// A visible command with the chain of names that leads to it.
struct Node {
    std::vector<std::string> names;  // from the root's name down
    const Command* command;
    std::vector<const Arg*> inherited;  // globals of the ancestors
};

// Walks depth first, parents before children, so the root is the front node; the zsh generator
// relies on that. The root goes by `bin`, not by its own name in the tree.
std::vector<Node> visible_nodes(const Command& root, std::string_view bin) {
    std::vector<Node> out;
    std::function<void(const Command&, std::vector<std::string>, std::vector<const Arg*>)> walk =
        [&](const Command& c, std::vector<std::string> names, std::vector<const Arg*> inherited) {
            // Added before the command's own globals join `inherited`: options() already lists
            // those, and they would otherwise show up twice on this command.
            out.push_back({names, &c, inherited});
            for (const Arg& a : c.args) {
                if (a.global)
                    inherited.push_back(&a);
            }
            for (const Command& sub : c.subcommands) {
                // Skipping here drops the whole subtree, so a visible command under a hidden one
                // is left out too.
                if (sub.hidden)
                    continue;
                // A fresh copy for each child, or siblings would pile up in one another's path.
                auto sub_names = names;
                sub_names.push_back(sub.name);
                walk(sub, sub_names, inherited);
            }
        };
    walk(root, {std::string(bin)}, {});
    return out;
}

// The command's own options come first, then the globals from its ancestors.
std::vector<const Arg*> all_options(const Node& n) {
    std::vector<const Arg*> out = n.command->options();
    out.insert(out.end(), n.inherited.begin(), n.inherited.end());
    return out;
}

// {"tessaro", "project", "get"} with "__" gives "tessaro__project__get"; an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& names, std::string_view sep) {
    std::string s;
    for (size_t i = 0; i < names.size(); ++i)
        s += (i ? std::string(sep) : "") + names[i];
    return s;
}

// The search resumes after the inserted text, so a replacement that contains `from`, as the quote
// escape does, is not replaced again without end. `from` must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
        s.replace(pos, from.size(), to);
    }
}

// Text inside single quotes of bash, zsh and fish: ' becomes '\''.
std::string single_quoted(std::string s) {
    replace_all(s, "'", "'\\''");
    return "'" + s + "'";
}

std::vector<const Command*> visible_subcommands(const Command& c) {
    std::vector<const Command*> out;
    for (const Command& sub : c.subcommands) {
        if (!sub.hidden)
            out.push_back(&sub);
    }
    return out;
}

}  // namespace

// The script has two steps. A loop over the words before the cursor moves `cmd` down the tree,
// then a case on `cmd` picks the candidates. For "tessaro project get" `cmd` goes from "tessaro"
// to "tessaro__project" to "tessaro__project__get".
std::string bash_completion(const Command& root, std::string_view bin) {
    const std::vector<Node> nodes = visible_nodes(root, bin);
    const std::string fn = "_" + std::string(bin);
    std::string s;
    s += fn + "() {\n";
    s += "    local i cur prev opts cmd\n";
    s += "    COMPREPLY=()\n";
    s += "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
    s += "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
    s += "    cmd=\"\"\n";
    s += "    opts=\"\"\n\n";
    // Stops short of the word under the cursor, so a subcommand name still being typed is
    // completed by its parent.
    s += "    for (( i = 0; i < COMP_CWORD; i++ )); do\n";
    // Word 0 is whatever the user typed to start the program, perhaps with a directory, so the
    // plain name is set instead.
    s += "        if (( i == 0 )); then cmd=\"" + std::string(bin) + "\"; continue; fi\n";
    s += "        case \"${cmd},${COMP_WORDS[i]}\" in\n";
    for (const Node& n : nodes) {
        for (const Command* sub : visible_subcommands(*n.command)) {
            auto names = n.names;
            names.push_back(sub->name);
            // One arm per parent and child, such as "tessaro,project)". Words that match no arm,
            // such as options, leave `cmd` as it is.
            s += "            " + joined(n.names, "__") + "," + sub->name + ")\n";
            s += "                cmd=\"" + joined(names, "__") + "\" ;;\n";
        }
    }
    s += "            *) ;;\n";
    s += "        esac\n";
    s += "    done\n\n";
    s += "    case \"${cmd}\" in\n";
    for (const Node& n : nodes) {
        std::vector<std::string> words;
        for (const Arg* a : all_options(n)) {
            if (a->short_name)
                words.push_back(std::string("-") + a->short_name);
            words.push_back("--" + a->long_name);
        }
        // Written by hand here and in the other generators, because the loop above covers only
        // options declared in the tree.
        words.push_back("-h");
        words.push_back("--help");
        // A path of one name is the root, the only command that offers the version options.
        if (n.names.size() == 1 && !root.version.empty()) {
            words.push_back("-V");
            words.push_back("--version");
        }
        for (const Arg* a : n.command->positionals()) {
            for (const std::string& v : a->possible_values)
                words.push_back(v);
        }
        for (const Command* sub : visible_subcommands(*n.command))
            words.push_back(sub->name);
        // Tests the full list, not the visible one, so hidden subcommands alone are enough to
        // offer `help`.
        if (!n.command->subcommands.empty())
            words.push_back("help");

        s += "        " + joined(n.names, "__") + ")\n";
        s += "            opts=\"" + joined(words, " ") + "\"\n";
        // If the word before the cursor is an option that takes a value, its arm offers values and
        // returns before the general list is reached.
        s += "            case \"${prev}\" in\n";
        for (const Arg* a : all_options(n)) {
            if (!a->takes_value())
                continue;
            // Gives a pattern such as "--output|-o", so either spelling leads to the same values.
            std::string pattern = "--" + a->long_name;
            if (a->short_name)
                pattern += std::string("|-") + a->short_name;
            s += "                " + pattern + ")\n";
            if (a->kind == ValueKind::path) {
                s += "                    COMPREPLY=( $(compgen -f -- \"${cur}\") )\n";
            } else if (!a->possible_values.empty()) {
                s += "                    COMPREPLY=( $(compgen -W \"" +
                     joined(a->possible_values, " ") + "\" -- \"${cur}\") )\n";
            } else {
                // Free text has no candidates. The empty reply makes bash fall back on the
                // defaults named in the `complete` line at the end.
                s += "                    COMPREPLY=()\n";
            }
            s += "                    return 0 ;;\n";
        }
        s += "                *) ;;\n";
        s += "            esac\n";
        s += "            COMPREPLY=( $(compgen -W \"${opts}\" -- \"${cur}\") )\n";
        s += "            return 0 ;;\n";
    }
    s += "    esac\n";
    s += "}\n\n";
    s += "complete -F " + fn + " -o bashdefault -o default " + std::string(bin) + "\n";
    return s;
}

namespace {

// Help text inside a zsh _arguments spec: brackets and colons are special.
std::string zsh_escape(std::string s) {
    replace_all(s, "\\", "\\\\");
    replace_all(s, "[", "\\[");
    replace_all(s, "]", "\\]");
    replace_all(s, ":", "\\:");
    replace_all(s, "\n", " ");
    return s;
}

// The last field of a zsh spec, which says how to complete the value: files for a path, a list
// such as "(json csv)" for fixed choices, otherwise the zsh default.
std::string zsh_value_action(const Arg& a) {
    if (a.kind == ValueKind::path)
        return "_files";
    if (!a.possible_values.empty())
        return "(" + joined(a.possible_values, " ") + ")";
    return "_default";
}

// The script both defines and calls these functions, so all places take the name from here:
// "tessaro project" gives "_tessaro__project_commands".
std::string zsh_function_name(const Node& n) {
    return "_" + joined(n.names, "__") + "_commands";
}

std::string zsh_arguments(const Node& n, const Command& root, int indent);

// Writes the branch zsh takes once a subcommand of `parent` has been typed, and calls itself for
// children that have subcommands. The state name must equal the one zsh_arguments puts after "->"
// for the same node, or the case never matches.
std::string zsh_cases(const Node& parent, const std::vector<Node>& nodes, const Command& root,
                      int indent) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    const std::string state = joined(parent.names, "-");
    std::string s;
    s += pad + "case $state in\n";
    s += pad + "(" + state + ")\n";
    // The "*:::" spec has cut `words` down to what follows the subcommand. Putting the subcommand
    // back in front gives the nested _arguments call a normal command line: (get) becomes (project
    // get), and CURRENT moves up by one to match.
    s += pad + "    words=($line[1] \"${words[@]}\")\n";
    s += pad + "    (( CURRENT += 1 ))\n";
    // Swaps the last fields of the completion context for this level, so that zsh styles can tell
    // the subcommands apart.
    s += pad + "    curcontext=\"${curcontext%:*:*}:" + state + "-command-$line[1]:\"\n";
    s += pad + "    case $line[1] in\n";
    for (const Node& child : nodes) {
        // Keeps direct children only: one name longer, with the same beginning. Under {tessaro,
        // project}, {tessaro, project, get} passes and {tessaro, item, get} does not. The length
        // test comes first so that std::equal cannot read past the child's names.
        if (child.names.size() != parent.names.size() + 1 ||
            !std::equal(parent.names.begin(), parent.names.end(), child.names.begin())) {
            continue;
        }
        s += pad + "        (" + child.names.back() + ")\n";
        s += zsh_arguments(child, root, indent + 12);
        if (!child.command->subcommands.empty())
            s += zsh_cases(child, nodes, root, indent + 12);
        s += pad + "            ;;\n";
    }
    // `help` is not a node of the tree, so its arm is written by hand. It completes with the
    // parent's own list of subcommands.
    if (!parent.command->subcommands.empty()) {
        s += pad + "        (help)\n";
        s += pad + "            _arguments \"${_arguments_options[@]}\" \\\n";
        s += pad +
             "                '*::subcommand -- The subcommand whose help message to display:" +
             zsh_function_name(parent) + "' \\\n";
        s += pad + "                && ret=0\n";
        s += pad + "            ;;\n";
    }
    s += pad + "    esac\n";
    s += pad + "    ;;\n";
    s += pad + "esac\n";
    return s;
}

// Writes one _arguments call with a spec per line. A path option -o, --output with the value name
// OUTPUT and the help "Target" becomes '-o+[Target]:OUTPUT:_files' and
// '--output=[Target]:OUTPUT:_files'.
std::string zsh_arguments(const Node& n, const Command& root, int indent) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    std::vector<std::string> specs;
    for (const Arg* a : all_options(n)) {
        // The star lets zsh offer the option again after it has been used once.
        const std::string repeat = a->multiple ? "*" : "";
        const std::string help = "[" + zsh_escape(a->help) + "]";
        const std::string value =
            a->takes_value() ? ":" + a->value_name + ":" + zsh_value_action(*a) : "";
        if (a->short_name) {
            std::string spec = repeat + "-";
            spec += a->short_name;
            // With "+" the value may follow in the same word or in the next one; the "=" of the
            // long form allows "--output=x" or a separate word.
            spec.append(a->takes_value() ? "+" : "").append(help).append(value);
            specs.push_back(single_quoted(spec));
        }
        std::string spec = repeat + "--";
        spec.append(a->long_name).append(a->takes_value() ? "=" : "").append(help).append(value);
        specs.push_back(single_quoted(spec));
    }
    specs.push_back("'-h[Print help]'");
    specs.push_back("'--help[Print help]'");
    if (n.names.size() == 1 && !root.version.empty()) {
        specs.push_back("'-V[Print version]'");
        specs.push_back("'--version[Print version]'");
    }
    for (const Arg* a : n.command->positionals()) {
        std::string help = a->help;
        // Here the help is the message field, not bracketed text, so colons are escaped but
        // brackets are not.
        replace_all(help, ":", "\\:");
        replace_all(help, "\n", " ");
        // "*:" takes all remaining words, ":" one required word, "::" one optional word.
        // `multiple` is tested first and so wins over `required`.
        const std::string prefix = a->multiple ? "*:" : (a->required ? ":" : "::");
        std::string spec = prefix;
        spec.append(a->id).append(" -- ").append(help).append(":").append(zsh_value_action(*a));
        specs.push_back(single_quoted(spec));
    }
    if (!n.command->subcommands.empty()) {
        // The first spec completes the subcommand name itself; the second hands everything after
        // it to the case block through $state.
        specs.push_back("\":: :" + zsh_function_name(n) + "\"");
        specs.push_back("\"*::: :->" + joined(n.names, "-") + "\"");
    }
    std::string s = pad + "_arguments \"${_arguments_options[@]}\" \\\n";
    for (const std::string& spec : specs) {
        // Every spec ends in a line continuation, so the "&& ret=0" line has to come right after
        // the last one.
        s.append(pad).append("    ").append(spec).append(" \\\n");
    }
    s += pad + "    && ret=0\n";
    return s;
}

}  // namespace

// Writes the main function first, with the root's arguments and the nested cases, then one
// function per command with subcommands that lists their names, and last the code that starts or
// registers the completion.
std::string zsh_completion(const Command& root, std::string_view bin) {
    const std::vector<Node> nodes = visible_nodes(root, bin);
    const std::string b(bin);
    std::string s = "#compdef " + b + "\n\n";
    s += "autoload -U is-at-least\n\n";
    s += "_" + b + "() {\n";
    s += "    typeset -A opt_args\n";
    s += "    typeset -a _arguments_options\n";
    s += "    local ret=1\n\n";
    // -s lets single-letter options be stacked, -C lets _arguments change curcontext for the
    // states, and -S stops offering options after "--".
    s += "    if is-at-least 5.2; then\n";
    s += "        _arguments_options=(-s -S -C)\n";
    s += "    else\n";
    s += "        _arguments_options=(-s -C)\n";
    s += "    fi\n\n";
    s += "    local context curcontext=\"$curcontext\" state line\n";
    s += zsh_arguments(nodes.front(), root, 4);
    s += zsh_cases(nodes.front(), nodes, root, 4);
    s += "}\n\n";
    for (const Node& n : nodes) {
        if (n.command->subcommands.empty())
            continue;
        const std::string fn = zsh_function_name(n);
        // Defines the function only if none of that name exists, so a user's own version stays in
        // force.
        s += "(( $+functions[" + fn + "] )) ||\n";
        s += fn + "() {\n";
        s += "    local commands; commands=(\n";
        for (const Command* sub : visible_subcommands(*n.command)) {
            std::string about = sub->about;
            replace_all(about, "\n", " ");
            s += "        " + single_quoted(sub->name + ":" + about) + "\n";
        }
        s += "        " + single_quoted("help:" + std::string(help_command_about)) + "\n";
        s += "    )\n";
        s += "    _describe -t commands '" + joined(n.names, " ") + " commands' commands \"$@\"\n";
        s += "}\n\n";
    }
    // Loaded by zsh from its function path, the file's text runs as the function itself and must
    // complete at once. When the file is sourced instead, it only registers the function.
    s += "if [ \"$funcstack[1]\" = \"_" + b + "\" ]; then\n";
    s += "    _" + b + " \"$@\"\n";
    s += "else\n";
    s += "    compdef _" + b + " " + b + "\n";
    s += "fi\n";
    return s;
}

// Fish takes a flat list of `complete` lines, each with a condition. Two helper functions come
// first: one finds the command path of the typed line, the other compares it with the path a line
// is meant for.
std::string fish_completion(const Command& root, std::string_view bin) {
    const std::vector<Node> nodes = visible_nodes(root, bin);
    const std::string b(bin);
    const std::string path_fn = "__fish_" + b + "_command_path";
    std::string s;
    // The path of the command being completed, such as "tessaro/project/get".
    s += "function " + path_fn + "\n";
    // Gives only the words before the one being completed. The first is the program, so the loop
    // starts at the second.
    s += "    set -l words (commandline -opc)\n";
    s += "    set -l path " + b + "\n";
    s += "    for word in $words[2..-1]\n";
    s += "        switch \"$path/$word\"\n";
    for (const Node& n : nodes) {
        // The root is the value `path` starts with and needs no arm.
        if (n.names.size() < 2)
            continue;
        // A word moves the path on only if the longer path is a known command: "tessaro/project"
        // and then "get" match, while an option or a value is passed over.
        s += "            case " + single_quoted(joined(n.names, "/")) + "\n";
        s += "                set path " + single_quoted(joined(n.names, "/")) + "\n";
    }
    s += "        end\n";
    s += "    end\n";
    s += "    echo $path\n";
    s += "end\n\n";
    s += "function __fish_" + b + "_at\n";
    s += "    test (" + path_fn + ") = $argv[1]\n";
    s += "end\n\n";

    for (const Node& n : nodes) {
        // Without this condition fish would offer the candidates of every command at once.
        const std::string cond =
            "-n " + single_quoted("__fish_" + b + "_at " + joined(n.names, "/"));
        std::string head = "complete -c " + b;
        head.append(" ").append(cond);
        for (const Arg* a : all_options(n)) {
            std::string line = head;
            if (a->short_name)
                line += std::string(" -s ") + a->short_name;
            line += " -l " + a->long_name;
            if (a->takes_value()) {
                // -r says a value must follow. A path adds -F to ask for files, and fixed choices
                // add -f to keep files out of the list; free text adds neither.
                line += " -r";
                if (a->kind == ValueKind::path) {
                    line += " -F";
                } else if (!a->possible_values.empty()) {
                    line += " -f -a " + single_quoted(joined(a->possible_values, " "));
                }
            }
            s += line + " -d " + single_quoted(a->help) + "\n";
        }
        s += head + " -s h -l help -d 'Print help'\n";
        if (n.names.size() == 1 && !root.version.empty()) {
            s += head + " -s V -l version -d 'Print version'\n";
        }
        for (const Arg* a : n.command->positionals()) {
            if (!a->possible_values.empty()) {
                s += head + " -f -a " + single_quoted(joined(a->possible_values, " ")) + "\n";
            }
        }
        for (const Command* sub : visible_subcommands(*n.command)) {
            s += head + " -f -a " + single_quoted(sub->name) + " -d " + single_quoted(sub->about) +
                 "\n";
        }
        if (!n.command->subcommands.empty()) {
            s += head + " -f -a help -d " + single_quoted(std::string(help_command_about)) + "\n";
        }
    }
    return s;
}

// Builds a map from paths such as "tessaro;project;get" to functions that print the candidates,
// then looks up the typed command in it.
std::string elvish_completion(const Command& root, std::string_view bin) {
    const std::vector<Node> nodes = visible_nodes(root, bin);
    const std::string b(bin);
    // Inside single quotes elvish writes a quote as two: it's becomes 'it''s'.
    auto quoted = [](std::string v) {
        replace_all(v, "'", "''");
        return "'" + v + "'";
    };
    std::string s;
    s += "use builtin\n";
    s += "use str\n\n";
    s += "set edit:completion:arg-completer[" + b + "] = {|@words|\n";
    s += "    fn cand {|text desc|\n";
    // The menu shows the text with its description, but only the text is inserted.
    s += "        edit:complex-candidate $text &display=$text' '$desc\n";
    s += "    }\n";
    s += "    var completions = [\n";
    for (const Node& n : nodes) {
        s += "        &" + quoted(joined(n.names, ";")) + "= {\n";
        for (const Arg* a : all_options(n)) {
            if (a->short_name) {
                s += "            cand " + quoted(std::string("-") + a->short_name) + " " +
                     quoted(a->help) + "\n";
            }
            s += "            cand " + quoted("--" + a->long_name) + " " + quoted(a->help) + "\n";
        }
        s += "            cand -h 'Print help'\n";
        s += "            cand --help 'Print help'\n";
        if (n.names.size() == 1 && !root.version.empty()) {
            s += "            cand -V 'Print version'\n";
            s += "            cand --version 'Print version'\n";
        }
        for (const Arg* a : n.command->positionals()) {
            for (const std::string& v : a->possible_values) {
                s += "            cand " + quoted(v) + " " + quoted(a->help) + "\n";
            }
        }
        for (const Command* sub : visible_subcommands(*n.command)) {
            s += "            cand " + quoted(sub->name) + " " + quoted(sub->about) + "\n";
        }
        if (!n.command->subcommands.empty()) {
            s += "            cand help " + quoted(std::string(help_command_about)) + "\n";
        }
        s += "        }\n";
    }
    s += "    ]\n";
    s += "    var command = " + quoted(b) + "\n";
    // The slice leaves out the program name and the last word, which is the one being completed.
    s += "    for word $words[1..-1] {\n";
    // Words that do not extend a known path are ignored, so options between subcommands do no
    // harm.
    s += "        if (has-key $completions $command';'$word) {\n";
    s += "            set command = $command';'$word\n";
    s += "        }\n";
    s += "    }\n";
    s += "    $completions[$command]\n";
    s += "}\n";
    return s;
}

// PowerShell gets one block that joins the typed subcommands with ";", switches on the result to
// collect candidates, then filters and sorts them.
std::string powershell_completion(const Command& root, std::string_view bin) {
    const std::vector<Node> nodes = visible_nodes(root, bin);
    const std::string b(bin);
    auto quoted = [](std::string v) {
        replace_all(v, "'", "''");
        return "'" + v + "'";
    };
    // CompletionResult refuses an empty tooltip, so the text itself stands in when there is no
    // help.
    auto result = [&](const std::string& text, const std::string& list, const char* type,
                      const std::string& tip) {
        return "            [CompletionResult]::new(" + quoted(text) + ", " + quoted(list) +
               ", [CompletionResultType]::" + type + ", " + quoted(tip.empty() ? text : tip) +
               ")\n";
    };
    std::string s;
    s += "using namespace System.Management.Automation\n";
    s += "using namespace System.Management.Automation.Language\n\n";
    s += "Register-ArgumentCompleter -Native -CommandName " + quoted(b) + " -ScriptBlock {\n";
    s += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
    s += "    $commandElements = $commandAst.CommandElements\n";
    s += "    $command = @(\n";
    s += "        " + quoted(b) + "\n";
    s += "        for ($i = 1; $i -lt $commandElements.Count; $i++) {\n";
    s += "            $element = $commandElements[$i]\n";
    // The path ends at the first element that is not a plain word, starts with a dash or equals
    // the word being completed: "tessaro project get --na" gives "tessaro;project;get".
    s += "            if ($element -isnot [StringConstantExpressionAst] -or\n";
    s += "                $element.StringConstantType -ne [StringConstantType]::BareWord -or\n";
    s += "                $element.Value.StartsWith('-') -or\n";
    s += "                $element.Value -eq $wordToComplete) {\n";
    s += "                break\n";
    s += "            }\n";
    s += "            $element.Value\n";
    s += "        }) -join ';'\n\n";
    // The @() keeps the result an array even when the switch yields one candidate or none.
    s += "    $completions = @(switch ($command) {\n";
    for (const Node& n : nodes) {
        s += "        " + quoted(joined(n.names, ";")) + " {\n";
        for (const Arg* a : all_options(n)) {
            if (a->short_name) {
                // The list text has no dashes, so the final sort by ListItemText goes by the
                // option's name.
                s += result(std::string("-") + a->short_name, std::string(1, a->short_name),
                            "ParameterName", a->help);
            }
            s += result("--" + a->long_name, a->long_name, "ParameterName", a->help);
        }
        s += result("-h", "h", "ParameterName", "Print help");
        s += result("--help", "help", "ParameterName", "Print help");
        if (n.names.size() == 1 && !root.version.empty()) {
            s += result("-V", "V", "ParameterName", "Print version");
            s += result("--version", "version", "ParameterName", "Print version");
        }
        for (const Arg* a : n.command->positionals()) {
            for (const std::string& v : a->possible_values) {
                s += result(v, v, "ParameterValue", a->help);
            }
        }
        for (const Command* sub : visible_subcommands(*n.command)) {
            s += result(sub->name, sub->name, "ParameterValue", sub->about);
        }
        if (!n.command->subcommands.empty()) {
            s += result("help", "help", "ParameterValue", std::string(help_command_about));
        }
        s += "            break\n";
        s += "        }\n";
    }
    s += "    })\n\n";
    // The switch returns everything the command accepts, so narrowing to the typed prefix happens
    // here.
    s += "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n";
    s += "        Sort-Object -Property ListItemText\n";
    s += "}\n";
    return s;
}

}  // namespace cli::args
