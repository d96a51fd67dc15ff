# An omniidl back-end that writes the operations of every interface of an IDL file as a C++
# table: interface, operation (attributes as their _get_/_set_ accessors), descriptor, result
# type, and each parameter's mode, type and name. The layer's tests hold the class descriptions
# against it.
#
#   omniidl -p DIR -bsomdtable [-Wbout=FILE] file.idl

from omniidl import idlast, idltype, idlvisitor

_basic = {
    idltype.tk_void: "void",
    idltype.tk_long: "long",
    idltype.tk_ulong: "unsigned long",
    idltype.tk_short: "short",
    idltype.tk_ushort: "unsigned short",
    idltype.tk_boolean: "boolean",
    idltype.tk_octet: "octet",
    idltype.tk_char: "char",
    idltype.tk_double: "double",
    idltype.tk_float: "float",
    idltype.tk_longlong: "long long",
}


def _type(t):
    """The type as the tests spell it: aliases resolved, interfaces by name."""
    while t.kind() == idltype.tk_alias:
        t = t.decl().alias().aliasType()
    k = t.kind()
    if k in _basic:
        return _basic[k]
    if k == idltype.tk_string:
        return "string"
    if k == idltype.tk_sequence:
        return "sequence<" + _type(t.seqType()) + ">"
    if k == idltype.tk_objref:
        return t.decl().identifier()
    return "?"


class _Tables(idlvisitor.AstVisitor):
    def __init__(self):
        self.ops = []
        self.bases = []

    def visitAST(self, node):
        for d in node.declarations():
            if d.mainFile():
                d.accept(self)

    def visitModule(self, node):
        for d in node.definitions():
            d.accept(self)

    def visitInterface(self, node):
        name = node.identifier()
        for b in node.inherits():
            self.bases.append((name, b.identifier()))
        for c in node.contents():
            if isinstance(c, idlast.Attribute):
                t = _type(c.attrType())
                for d in c.declarators():
                    a = d.identifier()
                    desc = "::%s::%s" % (name, a)
                    self.ops.append((name, "_get_" + a, desc, t, []))
                    if not c.readonly():
                        self.ops.append((name, "_set_" + a, desc, "void", [("in", t, a)]))
            elif isinstance(c, idlast.Operation):
                params = []
                for p in c.parameters():
                    mode = {0: "in", 1: "out", 2: "inout"}[p.direction()]
                    params.append((mode, _type(p.paramType()), p.identifier()))
                self.ops.append((name, c.identifier(), "::%s::%s" % (name, c.identifier()),
                                 _type(c.returnType()), params))


def run(tree, args):
    out = "idl_table.cpp"
    for a in args:
        if a.startswith("out="):
            out = a[4:]
    t = _Tables()
    tree.accept(t)
    lines = ['#include "idl_table.h"', "", "const IdlOperation kIdlOperations[] = {"]
    for iface, op, desc, result, params in t.ops:
        ps = ", ".join('{"%s", "%s", "%s"}' % p for p in params)
        lines.append('    {"%s", "%s", "%s", "%s", %d, {%s}},' % (iface, op, desc, result,
                                                             len(params), ps))
    lines.append("};")
    lines.append("const unsigned kIdlOperationCount = %d;" % len(t.ops))
    lines.append("const IdlBase kIdlBases[] = {")
    for derived, base in t.bases:
        lines.append('    {"%s", "%s"},' % (derived, base))
    lines.append('    {nullptr, nullptr},')
    lines.append("};")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
