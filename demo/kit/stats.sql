/* Twelve months of figures for the centre; the EXECUTE BLOCK runs as one statement. */
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE m INTEGER = 0;
BEGIN
  WHILE (m < 12) DO
  BEGIN
    INSERT INTO STATISTIQUES (STA_ID, CTR_ID, ART_ID, STA_MOIS, STA_QTE)
      VALUES (%CENTRE% * 100 + :m, %CENTRE%, NULL, DATEADD(:m MONTH TO DATE '2026-01-01'), 10 * (:m + 1));
    m = m + 1;
  END
END^
SET TERM ; ^
