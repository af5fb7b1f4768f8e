# Self instructions per object of one callgrind dump, one line each:
# OBJECT<TAB>COUNT; fails when they do not add up to the dump's totals.
# Names may be compressed: "(id) name" defines id, "(id)" uses it; ob= and
# cob= share one table. A cost line after calls= is the call's inclusive
# cost, charged to the callee's own lines elsewhere, so it is skipped.
function name_of(field,   id, rest) {
  if (field ~ /^\([0-9]+\)/) {
    id = substr(field, 2, index(field, ")") - 2)
    rest = substr(field, index(field, ")") + 1)
    sub(/^ /, "", rest)
    if (rest != "") names[id] = rest
    return names[id]
  }
  return field
}
/^ob=/ { object = name_of(substr($0, 4)); next }
/^cob=/ { name_of(substr($0, 5)); next }
/^calls=/ { skip = 1; next }
/^[0-9+*-]/ {
  if (skip) { skip = 0; next }
  if (NF >= 2) self[object] += $2
  next
}
/^totals:/ { totals = $2 }
END {
  for (o in self) { printf "%s\t%d\n", o, self[o]; sum += self[o] }
  if (sum != totals) { printf "self costs %d != totals %d\n", sum, totals > "/dev/stderr"; exit 1 }
}
