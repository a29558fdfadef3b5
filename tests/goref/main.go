// goref answers questions about Go's standard library for the differential
// test (tests/godiff/godiff_test.cpp). A test tool only: the program
// never links or runs it.
//
// Protocol: one request per line on standard input, fields separated by a
// tab: the operation name, then its arguments, each hex-encoded so that any
// byte (invalid UTF-8, control characters, tabs, line breaks) survives. One
// answer line per request on standard output: "ok " or "err " followed by
// the hex-encoded result text or error message.
package main

import (
	"bufio"
	"encoding/hex"
	"encoding/json"
	"fmt"
	"math"
	"net/url"
	"os"
	"runtime"
	"strconv"
	"strings"
	"time"
)

// rec is the ordered record both sides decode and encode: every kind of
// field the program's records use.
type rec struct {
	Name   string                 `json:"name"`
	Count  int64                  `json:"count,omitempty"`
	Ok     bool                   `json:"ok"`
	Tags   []string               `json:"tags,omitempty"`
	Labels map[string]string      `json:"labels,omitempty"`
	Meta   map[string]interface{} `json:"meta,omitempty"`
	Any    interface{}            `json:"any"`
	When   time.Time              `json:"when"`
	Child  *rec                   `json:"child,omitempty"`
	Items  []rec                  `json:"items,omitempty"`
}

func answer(op string, args []string) (string, error) {
	arg := func(i int) string {
		if i < len(args) {
			return args[i]
		}
		return ""
	}
	switch op {
	case "version":
		return runtime.Version(), nil
	case "json.value": // %v of the decoded value
		var v interface{}
		if err := json.Unmarshal([]byte(arg(0)), &v); err != nil {
			return "", err
		}
		return fmt.Sprintf("%v", v), nil
	case "json.marshal": // compact and indented encodings of the decoded value
		var v interface{}
		if err := json.Unmarshal([]byte(arg(0)), &v); err != nil {
			return "", err
		}
		compact, err := json.Marshal(v)
		if err != nil {
			return "", err
		}
		indented, err := json.MarshalIndent(v, "", "  ")
		if err != nil {
			return "", err
		}
		return string(compact) + "\n" + string(indented), nil
	case "json.record":
		var r rec
		if err := json.Unmarshal([]byte(arg(0)), &r); err != nil {
			return "", err
		}
		out, err := json.Marshal(r)
		if err != nil {
			return "", err
		}
		return string(out), nil
	case "json.string": // a text encoded as a JSON string
		out, err := json.Marshal(arg(0))
		return string(out), err
	case "float": // %v and the JSON form of a float64 given by its bits
		bits, err := strconv.ParseUint(arg(0), 16, 64)
		if err != nil {
			return "", err
		}
		f := math.Float64frombits(bits)
		text := fmt.Sprintf("%v", f)
		out, err := json.Marshal(f)
		if err != nil {
			return text + "\n" + err.Error(), nil
		}
		return text + "\n" + string(out), nil
	case "quote":
		return fmt.Sprintf("%q", arg(0)), nil
	case "quote.byte":
		return fmt.Sprintf("%q", arg(0)[0]), nil
	case "parse.int":
		v, err := strconv.ParseInt(arg(0), 0, 64)
		if err != nil {
			return "", err
		}
		return fmt.Sprintf("%d", v), nil
	case "parse.bool":
		v, err := strconv.ParseBool(arg(0))
		if err != nil {
			return "", err
		}
		return fmt.Sprintf("%v", v), nil
	case "duration.parse":
		d, err := time.ParseDuration(arg(0))
		if err != nil {
			return "", err
		}
		return d.String(), nil
	case "duration.string":
		n, err := strconv.ParseInt(arg(0), 10, 64)
		if err != nil {
			return "", err
		}
		return time.Duration(n).String(), nil
	case "time.rfc3339":
		t, err := time.Parse(time.RFC3339, arg(0))
		if err != nil {
			return "", err
		}
		return t.Format(time.RFC3339Nano) + "\n" + t.Format(time.RFC3339), nil
	case "url.parse":
		u, err := url.Parse(arg(0))
		if err != nil {
			return "", err
		}
		return u.String(), nil
	case "url.resolve":
		base, err := url.Parse(arg(0))
		if err != nil {
			return "", err
		}
		ref, err := url.Parse(arg(1))
		if err != nil {
			return "", err
		}
		return base.ResolveReference(ref).String(), nil
	case "url.build": // endpoint, path, then key and value pairs: the request URL
		base, err := url.Parse(arg(0))
		if err != nil {
			// The program never shows a password, not even in the quoted
			// text of an endpoint it refuses: its one difference from Go.
			if ue, ok := err.(*url.Error); ok {
				ue.URL = redactPassword(ue.URL)
			}
			return "", fmt.Errorf("invalid endpoint: %w", err)
		}
		ref, err := url.Parse(arg(1))
		if err != nil {
			return "", fmt.Errorf("invalid path: %w", err)
		}
		u := base.ResolveReference(ref)
		if len(args) > 2 {
			q := u.Query()
			for i := 2; i+1 < len(args); i += 2 {
				q.Add(args[i], args[i+1])
			}
			u.RawQuery = q.Encode()
		}
		return u.String(), nil
	case "url.pathescape":
		return url.PathEscape(arg(0)), nil
	case "url.queryescape":
		return url.QueryEscape(arg(0)), nil
	case "url.encode": // key and value pairs
		v := url.Values{}
		for i := 0; i+1 < len(args); i += 2 {
			v.Add(args[i], args[i+1])
		}
		return v.Encode(), nil
	}
	return "", fmt.Errorf("unknown operation %q", op)
}

func main() {
	in := bufio.NewReaderSize(os.Stdin, 1<<20)
	out := bufio.NewWriterSize(os.Stdout, 1<<20)
	defer out.Flush()
	for {
		line, err := in.ReadString('\n')
		if line == "" && err != nil {
			return
		}
		fields := strings.Split(strings.TrimRight(line, "\n"), "\t")
		args := make([]string, 0, len(fields)-1)
		bad := false
		for _, f := range fields[1:] {
			b, err := hex.DecodeString(f)
			if err != nil {
				bad = true
			}
			args = append(args, string(b))
		}
		var result string
		var failure error
		if bad {
			failure = fmt.Errorf("malformed request")
		} else {
			result, failure = answer(fields[0], args)
		}
		if failure != nil {
			out.WriteString("err " + hex.EncodeToString([]byte(failure.Error())) + "\n")
		} else {
			out.WriteString("ok " + hex.EncodeToString([]byte(result)) + "\n")
		}
		// Answer as soon as no further request is waiting: the test may wait
		// for each answer before it sends the next request.
		if in.Buffered() == 0 {
			out.Flush()
		}
	}
}

// redactPassword shows the password of the user information in a URL text,
// read as written, as "xxxxx".
func redactPassword(text string) string {
	colon := strings.Index(text, ":")
	if colon < 0 || !strings.HasPrefix(text[colon+1:], "//") {
		return text
	}
	start := colon + 3
	end := len(text)
	if i := strings.IndexAny(text[start:], "/?#"); i >= 0 {
		end = start + i
	}
	authority := text[start:end]
	at := strings.LastIndex(authority, "@")
	if at < 0 {
		return text
	}
	split := strings.Index(authority[:at], ":")
	if split < 0 || split+1 == at {
		return text
	}
	return text[:start+split+1] + "xxxxx" + text[start+at:]
}
