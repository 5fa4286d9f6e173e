#pragma once

#include <cstdint>

namespace Squirrel
{
	// The bytecode. Registers are slots of the function's frame: R[0] is 'this', the
	// parameters follow, then locals and temporaries. K[] are the function's literals.
	// Jump offsets in d are relative to the instruction after the jump.
	enum EOpcode : uint8_t
	{
		OP_LOAD,      // R[a] = K[d]
		OP_LOADINT,   // R[a] = d
		OP_LOADFLOAT, // R[a] = float whose bits are d
		OP_LOADBOOL,  // R[a] = b != 0
		OP_LOADNULLS, // R[a .. a+b-1] = null
		OP_LOADROOT,  // R[a] = the closure's root table
		OP_MOVE,      // R[a] = R[b]
		OP_GETOUTER,  // R[a] = outer b
		OP_SETOUTER,  // outer a = R[b]
		OP_GETBASE,   // R[a] = base class of the class the running method belongs to

		OP_NEWTABLE,  // R[a] = {} sized for d slots
		OP_NEWARRAY,  // R[a] = [] with room for d items
		OP_APPEND,    // R[a].append(R[b])
		OP_NEWSLOT,   // R[a][R[b]] <- R[c]
		OP_NEWSLOTK,  // R[a][K[d]] <- R[c]
		OP_NEWMEMBER, // class R[a]: member R[b] = R[c], attributes R[d & 0xFF] when d & 0x100, static when d & 0x200
		OP_CLASS,     // R[a] = new class; base R[b] unless b == 0xFF, attributes R[c] unless c == 0xFF
		OP_CLOSURE,   // R[a] = closure of function d; default values from R[b]; bound environment R[c] unless 0xFF

		OP_GET,         // R[a] = R[b][R[c]]
		OP_GETK,        // R[a] = R[b][K[d]]
		OP_SET,         // R[a][R[b]] = R[c]
		OP_SETK,        // R[a][K[d]] = R[c]
		OP_GETENV,      // R[a] = this.K[d], else root.K[d]
		OP_SETENV,      // this.K[d] = R[a] when this has it, else root.K[d] = R[a]
		OP_NEWSLOTENV,  // this.K[d] <- R[a]
		OP_GETROOT,     // R[a] = root.K[d]
		OP_SETROOT,     // root.K[d] = R[a]
		OP_NEWSLOTROOT, // root.K[d] <- R[a]
		OP_DELETE,      // R[a] = delete R[b][R[c]]

		OP_PREPCALL,    // R[a] = R[b][R[c]]; R[a+1] = R[b]
		OP_PREPCALLK,   // R[a] = R[b][K[d]]; R[a+1] = R[b]
		OP_PREPCALLENV, // R[a] = this.K[d] or root.K[d]; R[a+1] = this
		OP_CALL,        // R[a] = R[b](R[b+1] .. R[b+c]) (R[b+1] is 'this'); d != 0 drops the result
		OP_TAILCALL,    // return R[b](R[b+1] .. R[b+c])
		OP_RETURN,      // return R[a] when b, null otherwise
		OP_YIELD,       // suspend the generator, giving R[a] when b, null otherwise
		OP_RESUME,      // R[a] = resume R[b]

		OP_ADD, // R[a] = R[b] + R[c], and so on
		OP_SUB,
		OP_MUL,
		OP_DIV,
		OP_MOD,
		OP_ADDK, // R[a] = R[b] + K[d], and so on
		OP_SUBK,
		OP_MULK,
		OP_DIVK,
		OP_MODK,
		OP_INC, // R[a] = R[b] + (int8)c  (++ and --)
		OP_BAND,
		OP_BOR,
		OP_BXOR,
		OP_SHL,
		OP_SHR,
		OP_USHR,
		OP_NEG,    // R[a] = -R[b]
		OP_NOT,    // R[a] = !R[b]
		OP_BNOT,   // R[a] = ~R[b]
		OP_TYPEOF, // R[a] = typeof R[b]
		OP_CLONE,  // R[a] = clone R[b]

		OP_EQ, // R[a] = R[b] == R[c], and so on
		OP_NE,
		OP_LT,
		OP_LE,
		OP_GT,
		OP_GE,
		OP_CMP3,       // R[a] = R[b] <=> R[c]
		OP_IN,         // R[a] = R[b] in R[c]
		OP_INSTANCEOF, // R[a] = R[b] instanceof R[c]

		OP_JMP,   // jump d
		OP_JZ,    // jump d when R[a] is false
		OP_JNZ,   // jump d when R[a] is true
		OP_JCMP,  // jump d unless R[b] <op a> R[c] (a: one of OP_EQ .. OP_GE)
		OP_JCMPK, // jump d unless R[b] <op a> K[c]

		OP_FOREACH,  // R[a] container, R[a+1] iterator, R[a+2] counter; key R[b], value R[b+1]; jump d when done
		OP_PUSHTRAP, // a catch at d receives the exception in R[a]
		OP_POPTRAP,  // leave the innermost try of the frame
		OP_THROW,    // throw R[a]
		OP_CLOSE,    // close the outer variables from R[a] up

		OP_COUNT
	};

	struct SInstruction
	{
		uint8_t op;
		uint8_t a;
		uint8_t b;
		uint8_t c;
		int32_t d;
	};

	// A register operand meaning "none".
	constexpr uint8_t kNoRegister = 0xFF;
	constexpr int kMemberHasAttributes = 0x100;
	constexpr int kMemberIsStatic = 0x200;
}
