#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vantor3D
{
	class CTextReader;

	// Tokens beyond single characters, which are their own byte value (1 to 255).
	enum eLexerToken : int32_t
	{
		TOKEN_ERROR = -1,
		TOKEN_END = 0,
		TOKEN_IDENTIFIER = 256,
		TOKEN_INTEGER,
		TOKEN_FLOAT,
		TOKEN_STRING,

		// Operators of more than one character.
		TOKEN_EQUAL,
		TOKEN_NOT_EQUAL,
		TOKEN_LESS_EQUAL,
		TOKEN_GREATER_EQUAL,
		TOKEN_THREE_WAY_COMPARE,
		TOKEN_AND,
		TOKEN_OR,
		TOKEN_PLUS_EQUAL,
		TOKEN_MINUS_EQUAL,
		TOKEN_MULTIPLY_EQUAL,
		TOKEN_DIVIDE_EQUAL,
		TOKEN_MODULO_EQUAL,
		TOKEN_PLUS_PLUS,
		TOKEN_MINUS_MINUS,
		TOKEN_NEW_SLOT,
		TOKEN_SHIFT_LEFT,
		TOKEN_SHIFT_RIGHT,
		TOKEN_UNSIGNED_SHIFT_RIGHT,
		TOKEN_DOUBLE_COLON,
		TOKEN_ARROW,
		TOKEN_VARIABLE_ARGUMENTS,
		TOKEN_ATTRIBUTE_OPEN,
		TOKEN_ATTRIBUTE_CLOSE,

		// Keywords.
		TOKEN_BASE,
		TOKEN_BREAK,
		TOKEN_CASE,
		TOKEN_CATCH,
		TOKEN_CLASS,
		TOKEN_CLONE,
		TOKEN_CONTINUE,
		TOKEN_CONST,
		TOKEN_DEFAULT,
		TOKEN_DELETE,
		TOKEN_ELSE,
		TOKEN_ENUM,
		TOKEN_EXTENDS,
		TOKEN_FOR,
		TOKEN_FOREACH,
		TOKEN_FUNCTION,
		TOKEN_IF,
		TOKEN_IN,
		TOKEN_LOCAL,
		TOKEN_NULL,
		TOKEN_RESUME,
		TOKEN_RETURN,
		TOKEN_SWITCH,
		TOKEN_THIS,
		TOKEN_THROW,
		TOKEN_TRY,
		TOKEN_TYPEOF,
		TOKEN_WHILE,
		TOKEN_YIELD,
		TOKEN_CONSTRUCTOR,
		TOKEN_INSTANCEOF,
		TOKEN_TRUE,
		TOKEN_FALSE,
		TOKEN_STATIC,
		TOKEN_LINE,
		TOKEN_FILE,
		TOKEN_RAWCALL,
	};

	// Turns a text into the tokens of a curly-brace language: punctuation and operators,
	// identifiers and keywords, integer, float, character and string constants. White space
	// and comments ("//" and "#" to the end of the line, "/*" up to "*/") separate tokens.
	// Errors are results: Lex answers TOKEN_ERROR and GetError says why; the lexer then stays
	// at the error.
	class CLexer
	{
	public:
		// Messages are formatted into a buffer of this size; longer ones are cut.
		static constexpr size_t kMaximumError = 512;

		// integerBits is 32 or 64: the width integer constants are kept in. A hexadecimal
		// constant holds at most integerBits / 4 digits; a decimal or octal one that does not
		// fit fails.
		explicit CLexer(CTextReader& reader, uint32_t integerBits = 32);
		CLexer(const char* text, size_t length, uint32_t integerBits = 32);

		// The next token; TOKEN_END at the end of the text.
		int32_t Lex();

		int32_t GetToken() const { return m_iToken; }
		// The line of the current position, counted from 1.
		int32_t GetLine() const { return m_iLine; }
		// The last identifier or keyword as written.
		const std::string& GetIdentifier() const { return m_Identifier; }
		// The value of the last integer constant (the low integerBits bits).
		uint64_t GetInteger() const { return m_uiInteger; }
		double GetFloat() const { return m_dFloat; }
		// The content of the last string constant, escapes resolved.
		const std::string& GetString() const { return m_String; }
		// The current token as it reads in a message: its spelling, or the text of the
		// identifier, constant or string.
		std::string GetTokenText() const;
		const char* GetError() const { return m_szError; }

		// The spelling of a token other than an identifier, constant or string ("end of
		// file" for TOKEN_END).
		static std::string GetTokenSpelling(int32_t token);

	private:
		int Peek(size_t ahead = 0) const;
		void Advance();
		// Moves to the position, counting the line ends passed.
		void SkipTo(size_t position);
		void SkipWhile(bool (*belongs)(int));
		int32_t Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
		// False on an unterminated block comment.
		bool SkipBlockComment();
		void SkipLine();
		int32_t ReadIdentifier();
		int32_t ReadNumber();
		int32_t ReadHexNumber();
		// Reads one character of a string or character constant after its backslash.
		bool ReadEscape(std::string& out);
		int32_t ReadString(int delimiter);
		int32_t ReadVerbatimString();
		int32_t ReadOperator();

		const char* m_pText;
		size_t m_uiLength;
		size_t m_uiPosition = 0;
		uint32_t m_uiIntegerBits;
		int32_t m_iLine = 1;
		int32_t m_iToken = TOKEN_END;
		std::string m_Identifier;
		std::string m_NumberText;
		uint64_t m_uiInteger = 0;
		double m_dFloat = 0.0;
		std::string m_String;
		char m_szError[kMaximumError] = {};
	};
}
