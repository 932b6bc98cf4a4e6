/* The script language's LALR(1) grammar. Its actions build the syntax tree and lower
   control flow into jumps and labels, so the back end only resolves label offsets.
   Every error is recorded in the context and the parse aborts; the stack unwinding
   frees each half-built subtree (the %destructor), and the driver reports the error. */

%code requires {
#include "script/compiler/atree.h"
namespace script {
struct ParseContext;
}
}

%define api.pure full
%define api.prefix {script_yy}
%define api.token.prefix {TK_}
%define parse.error simple
%parse-param {script::ParseContext& ctx}
%lex-param {script::ParseContext& ctx}

%union {
  script::ATree* node;
  int num;
  float real;
}

%code {
#include <new>
#include <string>
#include <vector>

#include "script/compiler/parse_context.h"
#include "script/compiler/parser.h"

using namespace script;

// The generated code keeps a label that only the default stack growth uses.
#pragma GCC diagnostic ignored "-Wunused-label"

int script_yylex(SCRIPT_YYSTYPE* value, ParseContext& ctx);
void script_yyerror(ParseContext& ctx, const char* message);

// The stacks start with 500 entries and grow by half (rounded up) up to 10000; they
// are kept from one parse to the next.
#define YYINITDEPTH 500
#define YYMAXDEPTH 10000
#define yyoverflow(message, states, stateBytes, values, valueBytes, size) \
  growStacks(ctx, states, values, (stateBytes) / sizeof(**(states)), size)

namespace {

template <class State, class Value, class Size>
void growStacks(ParseContext& ctx, State** states, Value** values, size_t used, Size* size) {
  static std::vector<State> stateStore;
  static std::vector<Value> valueStore;
  Size n = *size;
  if (n >= YYMAXDEPTH) {
    ctx.fail("yacc stack overflow");
    return;
  }
  Size grown = n + (n + 1) / 2;
  if (grown > YYMAXDEPTH) grown = YYMAXDEPTH;
  try {
    bool inStore = *states == stateStore.data();
    if (stateStore.size() < static_cast<size_t>(grown)) {
      stateStore.resize(grown);
      valueStore.resize(grown);
    }
    if (!inStore) {
      std::copy(*states, *states + used, stateStore.begin());
      std::copy(*values, *values + used, valueStore.begin());
    }
  } catch (const std::bad_alloc&) {
    ctx.fail("yyparse: memory exhausted");
    return;
  }
  *states = stateStore.data();
  *values = valueStore.data();
  *size = grown;
}

ATree* node(uint16_t type, int32_t value = 0) { return new ATree(type, value); }

ATree* with(ATree* parent, std::initializer_list<ATree*> children) {
  for (ATree* child : children) parent->appendChild(child);
  return parent;
}

ATree* retype(ATree* n, uint16_t type) {
  n->setType(type);
  return n;
}

// A list under construction is an AT_GROUP holding its items.
ATree* list(ATree* first = nullptr) { return with(node(AT_GROUP), {first}); }

ATree* append(ATree* holder, ATree* item) {
  holder->appendChild(item);
  return holder;
}

void moveChildren(ATree* to, ATree* from) {
  while (ATree* child = from->firstChild()) to->appendChild(child);
  delete from;
}

ATree* jump(uint16_t type, ATree* target) {
  ATree* j = node(type);
  j->setTarget(target);
  return j;
}

ATree* jumpFor(const ATree& origin, uint16_t type, ATree* target) {
  ATree* j = ATree::madeFor(origin, type);
  j->setTarget(target);
  return j;
}

ATree* label() { return node(AT_LABEL); }

// A block takes the line of its first statement.
ATree* asBlock(ATree* holder) {
  holder->setType(AT_BLOCK);
  if (ATree* first = holder->firstChild()) holder->setLine(first->line());
  return holder;
}

ATree* blockOf(ATree* statement) { return asBlock(list(statement)); }

ATree* ident(int index) { return node(AT_IDENT, index); }
ATree* nameOf(int index) { return with(node(AT_NAME), {ident(index)}); }
ATree* typeOf(int kind, ATree* name) { return with(node(AT_TYPE, kind), {name}); }

ATree* withDims(ATree* type, int dims) {
  if (ATree* d = type->findChild(AT_DIMS))
    d->setValue(d->value() + dims);
  else
    type->appendChild(node(AT_DIMS, dims));
  return type;
}

ATree* literal(ATree* instruction) { return with(node(AT_OPERATOR, OP_LITERAL), {instruction}); }
ATree* unary(int op, ATree* operand) { return with(node(AT_OPERATOR, op), {operand}); }
ATree* binary(int op, ATree* left, ATree* right) {
  return with(node(AT_OPERATOR, op), {left, right});
}
ATree* step(int op, ATree* operand) { return with(node(AT_EXPR), {unary(op, operand)}); }

// a && b, a || b: the shortcut skips the jump over b when a alone does not decide.
ATree* shortcut(int op, uint16_t test, ATree* left, ATree* right) {
  ATree* end = label();
  return with(node(AT_OPERATOR, op), {left, node(test), jump(AI_JMP, end), right, end});
}

// The call shape: [arguments..., AT_ARGS_END (n), receiver?, tag, AT_NAME].
ATree* call(int op, ATree* args, ATree* receiver, uint16_t tag, ATree* name) {
  ATree* c = node(AT_OPERATOR, op);
  int count = args->childCount();
  moveChildren(c, args);
  return with(c, {node(AT_ARGS_END, count), receiver, node(tag), name});
}

ATree* constructorCall(uint16_t tag, ATree* args) {
  return call(OP_CONSTRUCTOR_CALL, args, nullptr, tag, with(node(AT_NAME), {node(AT_EXPR)}));
}

ATree* implicitSuper(const ATree* firstStatement) {
  ATree* c = constructorCall(AT_SUPER_CALL, list());
  if (firstStatement) {
    int32_t line = firstStatement->line();
    c->setLine(line);
    for (ATree* n = c->firstChild(); n; n = n->next()) n->setLine(line);
    c->lastChild()->firstChild()->setLine(line);
  }
  return c;
}

ATree* declaration(uint16_t type, int name, ATree* params, ATree* modifiers) {
  return with(node(type, name), {retype(params, AT_PARAMS), modifiers});
}

ATree* typeDecl(uint16_t type, ATree* members, ATree* modifiers, ATree* extends,
                ATree* implements, int name) {
  ATree* decl = node(type);
  moveChildren(decl, members);
  return with(decl, {modifiers, extends, implements, typeOf(TYPE_CLASS, nameOf(name))});
}

ATree* ifElse(ATree* cond, ATree* yes, ATree* no) {
  ATree* elseLabel = label();
  ATree* end = label();
  return with(node(AT_GROUP), {cond, jumpFor(*cond, AI_JMP_NE, elseLabel), blockOf(yes),
                               jump(AI_JMP, end), elseLabel, blockOf(no), end});
}

ATree* ifThen(ATree* cond, ATree* yes) {
  ATree* end = label();
  return with(node(AT_GROUP), {cond, jumpFor(*cond, AI_JMP_NE, end), blockOf(yes), end});
}

ATree* whileLoop(ATree* cond, ATree* body) {
  ATree* top = label();
  ATree* end = label();
  return with(node(AT_LOOP), {top, cond, jump(AI_JMP_NE, end), blockOf(body),
                              jump(AI_JMP, top), end});
}

ATree* forLoop(ATree* init, ATree* cond, ATree* update, ATree* body) {
  ATree* top = label();
  ATree* loop = with(node(AT_LOOP), {top});
  ATree* end = nullptr;
  if (cond) {
    end = label();
    with(loop, {cond, jumpFor(update ? *update : *cond, AI_JMP_NE, end)});
  }
  loop->appendChild(blockOf(body));
  if (update) with(loop, {node(AT_CONTINUE_POINT), update});
  loop->appendChild(jump(AI_JMP, top));
  return asBlock(with(node(AT_GROUP), {init, loop, end}));
}

// The labels of a switch block become its dispatch: each case compares the switch
// value and jumps to its label, the default (or, without one, the end) pops the
// value and jumps.
ATree* switchStatement(ATree* value, ATree* items) {
  ATree* sw = with(node(AT_SWITCH), {value});
  if (!items->firstChild()) {
    delete items;
    return with(sw, {node(AI_POP)});
  }
  ATree* body = list();
  bool hasDefault = false;
  while (ATree* item = items->firstChild()) {
    if (item->type() != AT_CASE) {
      body->appendChild(item);
      continue;
    }
    ATree* target = label();
    if (ATree* constant = item->firstChild()) {
      with(sw, {constant, jumpFor(*constant, AI_JMP_EQ2, target)});
    } else {
      hasDefault = true;
      with(sw, {node(AI_POP), jump(AI_JMP, target)});
    }
    body->appendChild(target);
    delete item;
  }
  delete items;
  if (!hasDefault) {
    ATree* end = label();
    with(sw, {node(AI_POP), jump(AI_JMP, end)});
    body->appendChild(end);
  }
  moveChildren(sw, body);
  return sw;
}

ATree* arrayCreation(ATree* type, ATree* sizes, int emptyDims) {
  ATree* group = node(AT_GROUP);
  int total = sizes->childCount() + emptyDims;
  moveChildren(group, sizes);
  if (emptyDims) group->appendChild(node(AI_EMPTYDIMS, emptyDims));
  return with(group, {with(node(AT_OPERATOR, OP_NEW_ARRAY), {withDims(type, total)})});
}

ATree* resourceConstant(ParseContext& ctx, ATree* pack, int number) {
  std::string file = packFileName(ctx.names, *pack);
  delete pack;
  int32_t text = ctx.names.addText(file.c_str(), static_cast<int>(file.size()));
  int32_t entry = ctx.names.addResource(static_cast<uint32_t>(text), static_cast<uint32_t>(number));
  return literal(node(AI_RID_LITERAL, entry));
}

}  // namespace
}

%token INC 257 DEC 258 EQ 259 NE 260 LE 261 GE 262 LT 263 GT 264 ANDAND 265 OROR 266
%token AND 267 XOR 268 OR 269 SHL 270 SHR 271 USHR 272 ASSIGN 273 MUL_ASSIGN 274
%token DIV_ASSIGN 275 MOD_ASSIGN 276 ADD_ASSIGN 277 SUB_ASSIGN 278 SHL_ASSIGN 279
%token SHR_ASSIGN 280 USHR_ASSIGN 281 AND_ASSIGN 282 XOR_ASSIGN 283 OR_ASSIGN 284
%token PUBLIC 285 PROTECTED 286 PRIVATE 287 STATIC 288 ABSTRACT 289 FINAL 290 NATIVE 291
%token SYNCHRONIZED 292 TRANSIENT 293 VOLATILE 294 PACKAGE 295 IMPORT 296 CLASS 297
%token EXTENDS 298 IMPLEMENTS 299 VOID 300 THROWS 301 THIS 302 SUPER 303 INTERFACE 304
%token WHILE 305 DO 306 FOR 307 SWITCH 308 CASE 309 DEFAULT 310 BREAK 311 CONTINUE 312
%token IF 313 ELSE 314 RETURN 315 THROW 316 TRY 317 CATCH 318 FINALLY 319 NEW 320
%token INSTANCEOF 321 BOOLEAN 322 BYTE 323 SHORT 324 INT 325 LONG 326 CHAR 327 FLOAT 328
%token DOUBLE 329
%token <num> RESOURCE_ID_LITERAL 330 INT_LITERAL 331
%token <real> FLOAT_LITERAL 332
%token <num> BOOLEAN_LITERAL 333 CHAR_LITERAL 334 STRING_LITERAL 335
%token NULL_LITERAL 336
%token <num> IDENTIFIER 337
%token <num> INT_MIN_LITERAL 338
/* ':' directly followed by a resource number; the parser's own token (see yylex). */
%token <num> RESOURCE_TAIL

%type <node> CompilationUnit PackageDecl_opt ImportDecls ImportDecl TypeDecls TypeDecl
%type <node> ClassDecl Super_opt Interfaces_opt InterfaceList ClassBody ClassBodyDecls
%type <node> ClassBodyDecl FieldDecl VariableDeclarators VariableDeclarator
%type <node> VariableInitializer ArrayInitializer VariableInitializers MethodHeader
%type <node> FormalParameters_opt FormalParameters FormalParameter MethodBody
%type <node> ConstructorDecl ConstructorBody ExplicitConstructorCall InterfaceDecl
%type <node> ExtendsInterfaces_opt InterfaceBody InterfaceMembers InterfaceMember
%type <node> Modifiers_opt Type PrimitiveType ArrayType Name Block BlockStatements_opt
%type <node> BlockStatements BlockStatement LocalVariableDecl Statement StatementNoShortIf
%type <node> SimpleStatement Catch Finally StatementExpression SwitchBlock
%type <node> SwitchGroups SwitchGroup SwitchLabels SwitchLabel ForInit_opt ForUpdate_opt
%type <node> StatementExpressionList Expression_opt Expression Assignment LeftHandSide
%type <node> ConditionalExpression OrExpression AndExpression BitOrExpression
%type <node> XorExpression BitAndExpression EqualityExpression RelationalExpression
%type <node> ReferenceType ShiftExpression AdditiveExpression MultiplicativeExpression
%type <node> UnaryExpression UnaryNotPlusMinus CastExpression PostfixExpression Primary
%type <node> PrimaryNoNewArray ArrayCreation DimExprs DimExpr InstanceCreation
%type <node> ArgumentList_opt ArgumentList FieldAccess MethodCall ArrayAccess Literal
%type <num> Modifiers Modifier AssignmentOperator Dims_opt Dims

%destructor { delete $$; } <node>

%start CompilationUnit

%%

CompilationUnit
  : PackageDecl_opt ImportDecls TypeDecls {
      $$ = with(node(AT_ROOT), {$1, $2});
      if ($3->firstChild())
        $$->appendChild(retype($3, AT_TYPE_DECLS));
      else
        delete $3;
      // The accepted stack is cleaned up like a failed one: the tree leaves it here.
      ctx.result = $$;
      $$ = nullptr;
    }
  ;

PackageDecl_opt
  : %empty { $$ = nullptr; }
  | PACKAGE Name ';' { $$ = $2; }
  ;

ImportDecls
  : %empty { $$ = node(AT_IMPORTS); }
  | ImportDecls ImportDecl { $$ = append($1, $2); }
  ;

ImportDecl
  : IMPORT Name ';' { $$ = with(node(AT_IMPORT), {retype($2, AT_IMPORT_NAME)}); }
  | IMPORT Name '.' '*' ';' { $$ = with(node(AT_IMPORT_ALL), {retype($2, AT_IMPORT_NAME)}); }
  | IMPORT Name ':' Name ';' {
      $$ = with(node(AT_IMPORT), {retype($2, AT_IMPORT_PACK), retype($4, AT_IMPORT_NAME)});
    }
  | IMPORT Name ':' Name '.' '*' ';' {
      $$ = with(node(AT_IMPORT_ALL), {retype($2, AT_IMPORT_PACK), retype($4, AT_IMPORT_NAME)});
    }
  | IMPORT Name ':' '*' ';' { $$ = with(node(AT_IMPORT_ALL), {retype($2, AT_IMPORT_PACK)}); }
  ;

TypeDecls
  : %empty { $$ = list(); }
  | TypeDecls TypeDecl { $$ = append($1, $2); }
  ;

TypeDecl
  : ClassDecl
  | InterfaceDecl
  | ';' { $$ = nullptr; }
  ;

Modifiers_opt
  : %empty { $$ = node(AT_MODIFIERS, 0); }
  | Modifiers { $$ = node(AT_MODIFIERS, $1); }
  ;

Modifiers
  : Modifier
  | Modifiers Modifier { $$ = $1 | $2; }
  ;

Modifier
  : PUBLIC { $$ = MOD_PUBLIC; }
  | PROTECTED { $$ = MOD_PROTECTED; }
  | PRIVATE { $$ = MOD_PRIVATE; }
  | STATIC { $$ = MOD_STATIC; }
  | ABSTRACT { $$ = MOD_ABSTRACT; }
  | FINAL { $$ = MOD_FINAL; }
  | NATIVE { $$ = MOD_NATIVE; }
  | SYNCHRONIZED { $$ = MOD_SYNCHRONIZED; }
  | TRANSIENT { $$ = MOD_TRANSIENT; }
  | VOLATILE { $$ = MOD_VOLATILE; }
  ;

ClassDecl
  : Modifiers_opt CLASS IDENTIFIER Super_opt Interfaces_opt ClassBody {
      $$ = typeDecl(AT_CLASS, $6, $1, $4, $5, $3);
    }
  ;

Super_opt
  : %empty { $$ = nullptr; }
  | EXTENDS Name { $$ = with(node(AT_EXTENDS), {typeOf(TYPE_CLASS, $2)}); }
  ;

Interfaces_opt
  : %empty { $$ = nullptr; }
  | IMPLEMENTS InterfaceList { $$ = retype($2, AT_IMPLEMENTS); }
  ;

InterfaceList
  : Name { $$ = list(typeOf(TYPE_INTERFACE, $1)); }
  | InterfaceList ',' Name { $$ = append($1, typeOf(TYPE_INTERFACE, $3)); }
  ;

ClassBody
  : '{' ClassBodyDecls '}' { $$ = $2; }
  ;

ClassBodyDecls
  : %empty { $$ = list(); }
  | ClassBodyDecls ClassBodyDecl { $$ = append($1, $2); }
  ;

ClassBodyDecl
  : FieldDecl
  | MethodHeader MethodBody { $$ = append($1, $2); }
  | STATIC Block { $$ = retype($2, AT_STATIC_BLOCK); }
  | ConstructorDecl
  ;

FieldDecl
  : Modifiers_opt Type VariableDeclarators ';' {
      $$ = retype($3, AT_FIELD_DECL);
      with($$, {$1, $2});
    }
  ;

VariableDeclarators
  : VariableDeclarator { $$ = list($1); }
  | VariableDeclarators ',' VariableDeclarator { $$ = append($1, $3); }
  ;

VariableDeclarator
  : IDENTIFIER { $$ = node(AT_DECLARATOR, $1); }
  | IDENTIFIER ASSIGN VariableInitializer { $$ = with(node(AT_DECLARATOR, $1), {$3}); }
  ;

VariableInitializer
  : Expression
  | ArrayInitializer
  ;

ArrayInitializer
  : '{' '}' { $$ = with(node(AT_GROUP), {node(AI_ARRAY_INIT, 0)}); }
  | '{' VariableInitializers '}' { $$ = append($2, node(AI_ARRAY_INIT, $2->childCount())); }
  ;

VariableInitializers
  : VariableInitializer { $$ = list($1); }
  | VariableInitializers ',' VariableInitializer { $$ = append($1, $3); }
  ;

MethodHeader
  : Modifiers_opt Type IDENTIFIER '(' FormalParameters_opt ')' Throws_opt {
      $$ = append(declaration(AT_METHOD_DECL, $3, $5, $1), $2);
    }
  | Modifiers_opt VOID IDENTIFIER '(' FormalParameters_opt ')' Throws_opt {
      $$ = append(declaration(AT_METHOD_DECL, $3, $5, $1), node(AT_TYPE, TYPE_VOID));
    }
  ;

FormalParameters_opt
  : %empty { $$ = list(); }
  | FormalParameters
  ;

FormalParameters
  : FormalParameter { $$ = list($1); }
  | FormalParameters ',' FormalParameter { $$ = append($1, $3); }
  ;

FormalParameter
  : Type IDENTIFIER { $$ = with(node(AT_DECLARATOR, $2), {$1}); }
  ;

/* Throws lists are read and dropped. */
Throws_opt
  : %empty
  | THROWS ThrowsList
  ;

ThrowsList
  : Name { delete $1; }
  | ThrowsList ',' Name { delete $3; }
  ;

/* An empty body {} is dropped: the method is compiled as one without code. */
MethodBody
  : Block {
      $$ = $1;
      if (!$1->firstChild()) {
        delete $1;
        $$ = nullptr;
      }
    }
  | ';' { $$ = nullptr; }
  ;

ConstructorDecl
  : Modifiers_opt IDENTIFIER '(' FormalParameters_opt ')' Throws_opt ConstructorBody {
      $$ = append(declaration(AT_CONSTRUCTOR_DECL, $2, $4, $1), $7);
    }
  ;

ConstructorBody
  : '{' ExplicitConstructorCall BlockStatements_opt '}' {
      $3->prependChild($2);
      $$ = asBlock($3);
    }
  | '{' BlockStatements_opt '}' {
      $2->prependChild(implicitSuper($2->firstChild()));
      $$ = asBlock($2);
    }
  | ';' { $$ = nullptr; }
  ;

ExplicitConstructorCall
  : THIS '(' ArgumentList_opt ')' ';' { $$ = constructorCall(AT_THIS_CALL, $3); }
  | SUPER '(' ArgumentList_opt ')' ';' { $$ = constructorCall(AT_SUPER_CALL, $3); }
  ;

InterfaceDecl
  : Modifiers_opt INTERFACE IDENTIFIER ExtendsInterfaces_opt InterfaceBody {
      $$ = typeDecl(AT_INTERFACE, $5, $1, nullptr, $4, $3);
    }
  ;

ExtendsInterfaces_opt
  : %empty { $$ = nullptr; }
  | EXTENDS InterfaceList { $$ = retype($2, AT_IMPLEMENTS); }
  ;

InterfaceBody
  : '{' InterfaceMembers '}' { $$ = $2; }
  ;

InterfaceMembers
  : %empty { $$ = list(); }
  | InterfaceMembers InterfaceMember { $$ = append($1, $2); }
  ;

InterfaceMember
  : FieldDecl
  | MethodHeader ';'
  ;

Type
  : PrimitiveType
  | Name { $$ = typeOf(TYPE_NAME, $1); }
  | ArrayType
  ;

PrimitiveType
  : BOOLEAN { $$ = node(AT_TYPE, TYPE_BOOLEAN); }
  | BYTE { $$ = node(AT_TYPE, TYPE_INTEGRAL); }
  | SHORT { $$ = node(AT_TYPE, TYPE_INTEGRAL); }
  | INT { $$ = node(AT_TYPE, TYPE_INTEGRAL); }
  | LONG { $$ = node(AT_TYPE, TYPE_INTEGRAL); }
  | CHAR { $$ = node(AT_TYPE, TYPE_INTEGRAL); }
  | FLOAT { $$ = node(AT_TYPE, TYPE_FLOATING); }
  | DOUBLE { $$ = node(AT_TYPE, TYPE_FLOATING); }
  ;

ArrayType
  : PrimitiveType '[' ']' { $$ = withDims($1, 1); }
  | Name '[' ']' { $$ = withDims(typeOf(TYPE_NAME, $1), 1); }
  | ArrayType '[' ']' { $$ = withDims($1, 1); }
  ;

Name
  : IDENTIFIER { $$ = nameOf($1); }
  | Name '.' IDENTIFIER { $$ = append($1, ident($3)); }
  ;

Block
  : '{' BlockStatements_opt '}' { $$ = asBlock($2); }
  ;

BlockStatements_opt
  : %empty { $$ = list(); }
  | BlockStatements
  ;

BlockStatements
  : BlockStatement { $$ = list($1); }
  | BlockStatements BlockStatement { $$ = append($1, $2); }
  ;

BlockStatement
  : LocalVariableDecl ';'
  | Statement
  ;

LocalVariableDecl
  : Type VariableDeclarators { $$ = append(retype($2, AT_LOCAL_DECL), $1); }
  ;

Statement
  : SimpleStatement
  | IF '(' Expression ')' Statement { $$ = ifThen($3, $5); }
  | IF '(' Expression ')' StatementNoShortIf ELSE Statement { $$ = ifElse($3, $5, $7); }
  | WHILE '(' Expression ')' Statement { $$ = whileLoop($3, $5); }
  | FOR '(' ForInit_opt ';' Expression_opt ';' ForUpdate_opt ')' Statement {
      $$ = forLoop($3, $5, $7, $9);
    }
  ;

// Refused where the label stands: ':' has been read, and the token behind it may be
// on a later line.
LabelStart
  : IDENTIFIER ':' {
      ctx.failAt(ctx.colonLine, "labeled statements not supported yet!");
      YYABORT;
    }
  ;

StatementNoShortIf
  : SimpleStatement
  | IF '(' Expression ')' StatementNoShortIf ELSE StatementNoShortIf {
      $$ = ifElse($3, $5, $7);
    }
  | WHILE '(' Expression ')' StatementNoShortIf { $$ = whileLoop($3, $5); }
  | FOR '(' ForInit_opt ';' Expression_opt ';' ForUpdate_opt ')' StatementNoShortIf {
      $$ = forLoop($3, $5, $7, $9);
    }
  ;

SimpleStatement
  : Block
  | LabelStart { $$ = nullptr; }
  | ';' { $$ = node(AT_EMPTY); }
  | StatementExpression ';'
  | SWITCH '(' Expression ')' SwitchBlock { $$ = switchStatement($3, $5); }
  | DO Statement WHILE '(' Expression ')' ';' {
      ATree* top = label();
      $$ = with(node(AT_LOOP), {top, blockOf($2), node(AT_CONTINUE_POINT), $5,
                                jump(AI_JMP_EQ, top)});
    }
  | BREAK Label_opt ';' { $$ = node(AT_BREAK); }
  | CONTINUE Label_opt ';' { $$ = node(AT_CONTINUE); }
  | RETURN ';' { $$ = node(AI_RETURN); }
  | RETURN Expression ';' { $$ = with(node(AT_GROUP), {$2, node(AT_RETURN_VALUE)}); }
  | SYNCHRONIZED '(' Expression ')' Block {
      delete $3;
      delete $5;
      $$ = nullptr;
      ctx.fail("synchonized statements not supported yet!");
      YYABORT;
    }
  | THROW Expression ';' {
      delete $2;
      $$ = nullptr;
      ctx.fail("throw statements not supported yet!");
      YYABORT;
    }
  | TRY Block Catches {
      delete $2;
      $$ = nullptr;
      ctx.fail("try statements not supported yet!");
      YYABORT;
    }
  | TRY Block Finally {
      delete $2;
      delete $3;
      $$ = nullptr;
      ctx.fail("try statements not supported yet!");
      YYABORT;
    }
  | TRY Block Catches Finally {
      delete $2;
      delete $4;
      $$ = nullptr;
      ctx.fail("try statements not supported yet!");
      YYABORT;
    }
  ;

/* A label after break or continue is accepted and ignored. */
Label_opt
  : %empty
  | IDENTIFIER {}
  ;

Catches
  : Catch { delete $1; }
  | Catches Catch { delete $2; }
  ;

Catch
  : CATCH '(' Type IDENTIFIER ')' Block {
      delete $3;
      delete $6;
      $$ = nullptr;
      ctx.fail("catch statements not supported yet!");
      YYABORT;
    }
  ;

Finally
  : FINALLY Block {
      delete $2;
      $$ = nullptr;
      ctx.fail("finally statements not supported yet!");
      YYABORT;
    }
  ;

StatementExpression
  : Assignment
  | INC UnaryExpression { $$ = step(OP_PRE_INC, $2); }
  | DEC UnaryExpression { $$ = step(OP_PRE_DEC, $2); }
  | PostfixExpression INC { $$ = step(OP_POST_INC, $1); }
  | PostfixExpression DEC { $$ = step(OP_POST_DEC, $1); }
  | MethodCall
  | InstanceCreation
  ;

/* The four forms of { groups? labels? }, so that one token of lookahead decides. */
SwitchBlock
  : SwitchOpen '}' { $$ = list(); ctx.switchDefaults.pop_back(); }
  | SwitchOpen SwitchGroups '}' { $$ = $2; ctx.switchDefaults.pop_back(); }
  | SwitchOpen SwitchLabels '}' { $$ = $2; ctx.switchDefaults.pop_back(); }
  | SwitchOpen SwitchGroups SwitchLabels '}' {
      moveChildren($2, $3);
      $$ = $2;
      ctx.switchDefaults.pop_back();
    }
  ;

SwitchOpen
  : '{' { ctx.switchDefaults.push_back(false); }
  ;

SwitchGroups
  : SwitchGroup
  | SwitchGroups SwitchGroup { moveChildren($1, $2); $$ = $1; }
  ;

SwitchGroup
  : SwitchLabels BlockStatements { moveChildren($1, $2); $$ = $1; }
  ;

SwitchLabels
  : SwitchLabel { $$ = list($1); }
  | SwitchLabels SwitchLabel { $$ = append($1, $2); }
  ;

/* A case after the default would stand behind the default's unconditional jump. */
SwitchLabel
  : CASE Expression ':' {
      if (ctx.switchDefaults.back()) {
        delete $2;
        ctx.fail("'case:' label found after 'default:' in switch expression");
        YYABORT;
      }
      $$ = with(node(AT_CASE), {$2});
    }
  | DEFAULT ':' {
      ctx.switchDefaults.back() = true;
      $$ = node(AT_CASE);
    }
  ;

ForInit_opt
  : %empty { $$ = nullptr; }
  | StatementExpressionList { $$ = asBlock($1); }
  | LocalVariableDecl
  ;

ForUpdate_opt
  : %empty { $$ = nullptr; }
  | StatementExpressionList { $$ = asBlock($1); }
  ;

StatementExpressionList
  : StatementExpression { $$ = list($1); }
  | StatementExpressionList ',' StatementExpression { $$ = append($1, $3); }
  ;

Expression_opt
  : %empty { $$ = nullptr; }
  | Expression
  ;

Expression
  : ConditionalExpression
  | Assignment
  ;

Assignment
  : LeftHandSide AssignmentOperator Expression {
      $$ = with(node(AT_EXPR), {with(node(AT_GROUP), {$1, $3}), node(AT_OPERATOR, $2)});
    }
  ;

LeftHandSide
  : Name
  | FieldAccess
  | ArrayAccess
  ;

AssignmentOperator
  : ASSIGN { $$ = OP_ASSIGN; }
  | MUL_ASSIGN { $$ = OP_MUL_ASSIGN; }
  | DIV_ASSIGN { $$ = OP_DIV_ASSIGN; }
  | MOD_ASSIGN { $$ = OP_MOD_ASSIGN; }
  | ADD_ASSIGN { $$ = OP_ADD_ASSIGN; }
  | SUB_ASSIGN { $$ = OP_SUB_ASSIGN; }
  | SHL_ASSIGN { $$ = OP_SHL_ASSIGN; }
  | SHR_ASSIGN { $$ = OP_SHR_ASSIGN; }
  | USHR_ASSIGN { $$ = OP_USHR_ASSIGN; }
  | AND_ASSIGN { $$ = OP_AND_ASSIGN; }
  | XOR_ASSIGN { $$ = OP_XOR_ASSIGN; }
  | OR_ASSIGN { $$ = OP_OR_ASSIGN; }
  ;

ConditionalExpression
  : OrExpression
  | OrExpression '?' Expression ':' ConditionalExpression {
      ATree* otherwise = label();
      ATree* end = label();
      $$ = with(node(AT_OPERATOR, OP_CONDITIONAL),
                {$1, jump(AI_JMP_NE, otherwise), $3, jump(AI_JMP, end), otherwise, $5, end});
    }
  ;

OrExpression
  : AndExpression
  | OrExpression OROR AndExpression { $$ = shortcut(OP_OROR, AI_SHORTCUT_OR, $1, $3); }
  ;

AndExpression
  : BitOrExpression
  | AndExpression ANDAND BitOrExpression { $$ = shortcut(OP_ANDAND, AI_SHORTCUT_AND, $1, $3); }
  ;

BitOrExpression
  : XorExpression
  | BitOrExpression OR XorExpression { $$ = binary(OP_OR, $1, $3); }
  ;

XorExpression
  : BitAndExpression
  | XorExpression XOR BitAndExpression { $$ = binary(OP_XOR, $1, $3); }
  ;

BitAndExpression
  : EqualityExpression
  | BitAndExpression AND EqualityExpression { $$ = binary(OP_AND, $1, $3); }
  ;

EqualityExpression
  : RelationalExpression
  | EqualityExpression EQ RelationalExpression { $$ = binary(OP_EQ, $1, $3); }
  | EqualityExpression NE RelationalExpression { $$ = binary(OP_NE, $1, $3); }
  ;

RelationalExpression
  : ShiftExpression
  | RelationalExpression LT ShiftExpression { $$ = binary(OP_LT, $1, $3); }
  | RelationalExpression GT ShiftExpression { $$ = binary(OP_GT, $1, $3); }
  | RelationalExpression LE ShiftExpression { $$ = binary(OP_LE, $1, $3); }
  | RelationalExpression GE ShiftExpression { $$ = binary(OP_GE, $1, $3); }
  | RelationalExpression INSTANCEOF ReferenceType { $$ = binary(OP_INSTANCEOF, $1, $3); }
  ;

ReferenceType
  : Name { $$ = typeOf(TYPE_NAME, $1); }
  | ArrayType
  ;

ShiftExpression
  : AdditiveExpression
  | ShiftExpression SHL AdditiveExpression { $$ = binary(OP_SHL, $1, $3); }
  | ShiftExpression SHR AdditiveExpression { $$ = binary(OP_SHR, $1, $3); }
  | ShiftExpression USHR AdditiveExpression { $$ = binary(OP_USHR, $1, $3); }
  ;

AdditiveExpression
  : MultiplicativeExpression
  | AdditiveExpression '+' MultiplicativeExpression { $$ = binary(OP_ADD, $1, $3); }
  | AdditiveExpression '-' MultiplicativeExpression { $$ = binary(OP_SUB, $1, $3); }
  ;

MultiplicativeExpression
  : UnaryExpression
  | MultiplicativeExpression '*' UnaryExpression { $$ = binary(OP_MUL, $1, $3); }
  | MultiplicativeExpression '/' UnaryExpression { $$ = binary(OP_DIV, $1, $3); }
  | MultiplicativeExpression '%' UnaryExpression { $$ = binary(OP_MOD, $1, $3); }
  ;

UnaryExpression
  : INC UnaryExpression { $$ = step(OP_PRE_INC, $2); }
  | DEC UnaryExpression { $$ = step(OP_PRE_DEC, $2); }
  | '+' UnaryExpression { $$ = $2; }
  | '-' UnaryExpression { $$ = unary(OP_NEGATE, ctx.negated($2)); }
  | UnaryNotPlusMinus
  ;

UnaryNotPlusMinus
  : PostfixExpression
  | '~' UnaryExpression { $$ = unary(OP_COMPLEMENT, $2); }
  | '!' UnaryExpression { $$ = unary(OP_NOT, $2); }
  | CastExpression
  ;

/* ( Name [ ] ... ) x passes x up unchanged: such casts are not checked. */
CastExpression
  : '(' PrimitiveType Dims_opt ')' UnaryExpression {
      if ($3) withDims($2, $3);
      $$ = binary(OP_CAST, $5, $2);
    }
  | '(' Expression ')' UnaryNotPlusMinus {
      if ($2->type() != AT_NAME) {
        delete $2;
        delete $4;
        ctx.fail("syntax error");
        YYABORT;
      }
      $$ = binary(OP_CAST, $4, typeOf(TYPE_NAME, $2));
    }
  | '(' Name Dims ')' UnaryNotPlusMinus {
      delete $2;
      $$ = $5;
    }
  ;

PostfixExpression
  : Primary
  | Name
  | PostfixExpression INC { $$ = step(OP_POST_INC, $1); }
  | PostfixExpression DEC { $$ = step(OP_POST_DEC, $1); }
  ;

Primary
  : PrimaryNoNewArray
  | ArrayCreation
  ;

PrimaryNoNewArray
  : Literal
  | THIS { $$ = nameOf(ctx.names.addText("this", 4)); }
  | '(' Expression ')' { $$ = $2; }
  | InstanceCreation
  | FieldAccess
  | MethodCall
  | ArrayAccess
  ;

ArrayCreation
  : NEW PrimitiveType DimExprs Dims_opt { $$ = arrayCreation($2, $3, $4); }
  | NEW Name DimExprs Dims_opt { $$ = arrayCreation(typeOf(TYPE_CLASS, $2), $3, $4); }
  ;

DimExprs
  : DimExpr { $$ = list($1); }
  | DimExprs DimExpr { $$ = append($1, $2); }
  ;

DimExpr
  : '[' Expression ']' { $$ = $2; }
  ;

Dims_opt
  : %empty { $$ = 0; }
  | Dims
  ;

Dims
  : '[' ']' { $$ = 1; }
  | Dims '[' ']' { $$ = $1 + 1; }
  ;

InstanceCreation
  : NEW Name '(' ArgumentList_opt ')' { $$ = call(OP_NEW, $4, nullptr, AT_NEW_CALL, $2); }
  ;

ArgumentList_opt
  : %empty { $$ = list(); }
  | ArgumentList
  ;

ArgumentList
  : Expression { $$ = list($1); }
  | ArgumentList ',' Expression { $$ = append($1, $3); }
  ;

FieldAccess
  : Primary '.' IDENTIFIER {
      $$ = with(node(AT_GROUP), {$1, with(node(AT_EXPR_MEMBER), {nameOf($3)})});
    }
  | SUPER '.' IDENTIFIER {
      $$ = with(node(AT_GROUP), {with(node(AT_SUPER_MEMBER), {nameOf($3)})});
    }
  ;

MethodCall
  : Name '(' ArgumentList_opt ')' { $$ = call(OP_CALL, $3, nullptr, AT_CALL_PLAIN, $1); }
  | Primary '.' IDENTIFIER '(' ArgumentList_opt ')' {
      $$ = call(OP_CALL, $5, $1, AT_CALL_MEMBER, nameOf($3));
    }
  | SUPER '.' IDENTIFIER '(' ArgumentList_opt ')' {
      $$ = call(OP_CALL, $5, nullptr, AT_CALL_SUPER, nameOf($3));
    }
  ;

ArrayAccess
  : Name '[' Expression ']' { $$ = with(node(AT_GROUP), {$3, $1, node(AI_ARRAY_ACCESS)}); }
  | PrimaryNoNewArray '[' Expression ']' {
      $$ = with(node(AT_GROUP), {$3, $1, node(AI_ARRAY_ACCESS)});
    }
  ;

Literal
  : INT_LITERAL { $$ = literal(node(AI_INT_LITERAL, $1)); }
  | INT_MIN_LITERAL { $$ = ctx.awaitMinus(literal(node(AI_INT_LITERAL, $1))); }
  | FLOAT_LITERAL { $$ = literal(new ATree(AI_FLOAT_LITERAL, $1)); }
  | BOOLEAN_LITERAL { $$ = literal(node(AI_BOOL_LITERAL, $1)); }
  | CHAR_LITERAL { $$ = literal(node(AI_CHAR_LITERAL, $1)); }
  | STRING_LITERAL { $$ = literal(node(AI_STRING_LITERAL, $1)); }
  | NULL_LITERAL { $$ = literal(node(AI_NULL_LITERAL)); }
  | Name RESOURCE_TAIL { $$ = resourceConstant(ctx, $1, $2); }
  ;

%%

// A ':' is read together with the token behind it: ':' and a resource number form the
// tail of a pack-qualified resource constant, so that "pack : 12r" never competes with
// the ':' of labels and conditionals for the one token of lookahead. A resource
// number without the ':' matches no rule, which makes the bare form a syntax error.
int script_yylex(SCRIPT_YYSTYPE* value, ParseContext& ctx) {
  LexValue lexed;
  int code;
  if (ctx.hasPending) {
    ctx.hasPending = false;
    code = ctx.pendingCode;
    lexed = ctx.pendingValue;
  } else {
    code = ctx.scanner.lex(lexed);
  }
  if (code == ':') {
    ctx.colonLine = ctx.scanner.line();
    LexValue behind;
    int next = ctx.scanner.lex(behind);
    if (next == TK_RESOURCE_ID_LITERAL) {
      value->num = behind.i;
      return TK_RESOURCE_TAIL;
    }
    ctx.hasPending = true;
    ctx.pendingCode = next;
    ctx.pendingValue = behind;
  }
  if (code == Scanner::kError) {
    ctx.failText(ctx.scanner.error());
    return TK_SCRIPT_YYerror;
  }
  if (code == TK_FLOAT_LITERAL)
    value->real = lexed.f;
  else
    value->num = lexed.i;
  return code;
}

void script_yyerror(ParseContext& ctx, const char* message) { ctx.fail(message); }
